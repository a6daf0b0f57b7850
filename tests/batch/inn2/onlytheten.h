#pragma once
// A news server that answers only the ten methods every news server has, for comparing a test
// run that walks every number from the highest down with one that walks the existing articles.

#include <memory>
#include <span>
#include <string_view>

#include "server/automation.h"

namespace testutil {

class OnlyTheTen : public server::AutomationObject {
  public:
    explicit OnlyTheTen(std::unique_ptr<server::AutomationObject> inner)
        : m_inner(std::move(inner)) {}
    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) override {
        return m_inner->Invoke(method, args);
    }

  private:
    std::unique_ptr<server::AutomationObject> m_inner;
};

}  // namespace testutil
