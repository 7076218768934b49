// Gives the TDT wrapper its product callbacks and its folder, for as long as anybody needs them.
#pragma once

namespace orvane {

// The first user sets the wrapper up and the last one takes that back, so no thread finds it changed under its feet.
class WrapperUser {
public:
    WrapperUser();
    WrapperUser(const WrapperUser&) = delete;
    WrapperUser& operator=(const WrapperUser&) = delete;
    ~WrapperUser();

    // False when the set-up failed.
    explicit operator bool() const { return m_counted; }

    // The set-up then stays until the library is unloaded.
    void KeepForGood() const;

private:
    bool m_counted = false;
};

} // namespace orvane
