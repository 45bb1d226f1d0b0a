// Result<T>: a value, or the Failure that prevented it. A small stand-in for
// std::expected, which C++17 and the C++20 toolchains we build with do not have.
#pragma once

#include <utility>
#include <variant>

#include <orvane/producer/failure.h>

namespace orvane::producer {

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(failure) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Only valid when has_value().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only valid when !has_value().
    Failure error() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

}  // namespace orvane::producer
