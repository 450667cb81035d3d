#pragma once

#include <functional>

// The function a host registers with the manager. The engine never looks inside: not calling
// into a destroyed host object is the host's business, built into the function it wraps.
template <typename Signature>
class WeakCallback
{
public:
    WeakCallback() = default;
    WeakCallback(std::function<Signature> function) // NOLINT: implicit on purpose
        : m_function(std::move(function))
    {
    }

    std::function<Signature> take() { return std::move(m_function); }
    explicit operator bool() const { return static_cast<bool>(m_function); }

private:
    std::function<Signature> m_function;
};
