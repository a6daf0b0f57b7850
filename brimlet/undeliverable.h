#pragma once
// The mark of an error that costs only the one article a call asked for.

namespace brimlet {

// Carried (beside std::runtime_error) by an error that loses only the article a call asked for,
// such as an article file that cannot be read or an article over the size bound: the server
// works on, and the caller learns so (server::AutomationError::Kind::Undeliverable).
class Undeliverable {
  public:
    virtual ~Undeliverable() = default;
};

}  // namespace brimlet
