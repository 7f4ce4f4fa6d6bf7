#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

// Strict accessors for reading the saved state: any missing key or wrong type
// throws, so that a malformed document is rejected as a whole.
namespace json_reading {

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Read into std::map-backed objects: finding a key in an ordered_json object
// is a linear search, which makes parsing an object quadratic in its keys.
// Order plays no part in reading, and a repeated key keeps its last value in both.
using Json = nlohmann::json;

inline void requireObject(const Json& value, const char* what) {
    if (!value.is_object())
        throw ReadError(std::string(what) + " is not an object");
}

inline const Json& require(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        throw ReadError(std::string("missing key ") + key);
    return *it;
}

inline QString requireString(const Json& object, const char* key) {
    const Json& value = require(object, key);
    if (!value.is_string())
        throw ReadError(std::string(key) + " is not a string");
    return QString::fromStdString(value.get<std::string>());
}

inline QByteArray requireUtf8(const Json& object, const char* key) {
    const Json& value = require(object, key);
    if (!value.is_string())
        throw ReadError(std::string(key) + " is not a string");
    return QByteArray::fromStdString(value.get_ref<const std::string&>());
}

inline const Json& requireArray(const Json& object, const char* key) {
    const Json& value = require(object, key);
    if (!value.is_array())
        throw ReadError(std::string(key) + " is not an array");
    return value;
}

// Integers only: 1.0 and 1e0 are rejected, as is anything outside int's range.
inline int requireInt(const Json& object, const char* key) {
    const Json& value = require(object, key);
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throw ReadError(std::string(key) + " is out of range");
        return static_cast<int>(n);
    }
    if (!value.is_number_integer())
        throw ReadError(std::string(key) + " is not an integer");
    const auto n = value.get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw ReadError(std::string(key) + " is out of range");
    return static_cast<int>(n);
}

} // namespace json_reading
