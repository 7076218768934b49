// Owns a JSON value that can be destroyed when there is no memory left.
#pragma once

#include <nlohmann/json.hpp>

namespace orvane {

// The destructor of an object or array that has members allocates, and ends the process when it cannot. So build a
// document in place inside one of these, or move it in, and never copy or overwrite a part that has members.
class JsonOwner {
public:
    explicit JsonOwner(nlohmann::json value = nlohmann::json::object()) : m_value(std::move(value)) {}
    JsonOwner(const JsonOwner&) = delete;
    JsonOwner& operator=(const JsonOwner&) = delete;
    ~JsonOwner() { Empty(m_value); }

    nlohmann::json& operator*() { return m_value; }
    nlohmann::json* operator->() { return &m_value; }

private:
    // It recurses, so it is not for a document of any depth that comes from outside.
    static void Empty(nlohmann::json& value)
    {
        if (value.is_structured()) {
            for (nlohmann::json& member : value) {
                Empty(member);
            }
            value.clear();
        }
    }

    nlohmann::json m_value;
};

} // namespace orvane
