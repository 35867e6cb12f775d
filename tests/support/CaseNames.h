#pragma once

#include <cmath>
#include <concepts>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace lumetra::test {

namespace detail {

inline void appendPart(std::string& out, std::string_view text) {
    if (!out.empty()) {
        out += '_';
    }
    for (char ch : text) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            out += ch;
        } else if (ch == '-') {
            out += "minus";
        } else if (ch == '.') {
            out += 'p';
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
}

template <class T>
void appendValue(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        appendPart(out, value ? "yes" : "no");
    } else if constexpr (std::is_enum_v<T>) {
        appendPart(out, std::to_string(static_cast<long long>(value)));
    } else if constexpr (std::is_integral_v<T>) {
        appendPart(out, std::to_string(static_cast<long long>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
        std::ostringstream text;
        text << value;
        appendPart(out, text.str());
    } else {
        appendPart(out, std::string_view(value));
    }
}

} // namespace detail

// The name of a parameterised test case made of the case's own fields, so that it stays the same
// from build to build and a failure says which case it was: letters, digits and underscores
// ("-" becomes "minus", "." becomes "p"), the parts joined by "_".
template <class... Parts>
std::string caseName(const Parts&... parts) {
    std::string out;
    (detail::appendValue(out, parts), ...);
    return out.empty() ? std::string("empty") : out;
}

} // namespace lumetra::test
