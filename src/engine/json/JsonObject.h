#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json/JsonText.h"

// A JSON object written into `out` as its keys are added, closed when it goes; an object inside
// it is another CJsonObject on the same `out`, after its key.
class CJsonObject {
public:
    explicit CJsonObject(std::string& out) : m_out(out) { m_out += '{'; }
    ~CJsonObject() { m_out += '}'; }
    CJsonObject(const CJsonObject&) = delete;
    CJsonObject& operator=(const CJsonObject&) = delete;

    void Key(std::string_view key) {
        if (!m_first) {
            m_out += ',';
        }
        m_first = false;
        AppendJsonString(m_out, key);
        m_out += ':';
    }
    void Number(std::string_view key, std::int64_t value) {
        Key(key);
        m_out += std::to_string(value);
    }
    void Bool(std::string_view key, bool value) {
        Key(key);
        m_out += value ? "true" : "false";
    }
    void String(std::string_view key, std::string_view value) {
        Key(key);
        AppendJsonString(m_out, value);
    }
    void Null(std::string_view key) {
        Key(key);
        m_out += "null";
    }
    void Number(std::string_view key, const std::optional<std::int32_t>& value) {
        if (value) {
            Number(key, *value);
        } else {
            Null(key);
        }
    }

private:
    std::string& m_out;
    bool m_first = true;
};
