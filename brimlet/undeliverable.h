#pragma once
// The marks of errors that leave the server working: one that costs only the one article a call
// asked for, and one after which the same call may be made again.

namespace brimlet {

// Carried (beside std::runtime_error) by an error that loses only the article a call asked for,
// such as an article file that cannot be read or an article over the size bound: the server
// works on, and the caller learns so (server::AutomationError::Kind::Undeliverable).
class Undeliverable {
  public:
    virtual ~Undeliverable() = default;
};

// Carried by an error after which the server has changed how it works (a peer that drops
// pipelined commands is asked one request at a time from then on): the call may be made again
// (server::AutomationError::Kind::Retry); the message says what changed.
class TryAgain {
  public:
    virtual ~TryAgain() = default;
};

}  // namespace brimlet
