#pragma once
// Sets the local code page for the lifetime of the object and restores the one before.

#include "decode/codepage.h"

class LocalCodePageScope {
  public:
    explicit LocalCodePageScope(codepage::CodePage page) : m_before(codepage::LocalCodePage()) {
        codepage::SetLocalCodePage(page);
    }
    ~LocalCodePageScope() { codepage::SetLocalCodePage(m_before); }
    LocalCodePageScope(const LocalCodePageScope&) = delete;
    LocalCodePageScope& operator=(const LocalCodePageScope&) = delete;

  private:
    codepage::CodePage m_before;
};
