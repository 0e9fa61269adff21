#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

// A port as the operator's list offers it: its path, what it is, and the COM number of its entry.
struct NumberedPort {
    QString path;
    QString description;
    std::int32_t number = 0;
    bool isVirtual = false;
};

// Where the serial component finds the port behind a number.
class IPortLookup {
public:
    virtual ~IPortLookup() = default;
    virtual std::optional<NumberedPort> Find(std::int32_t number) const = 0;
};

// The lookup of a run that knows one port only.
class CSinglePort final : public IPortLookup {
public:
    explicit CSinglePort(NumberedPort port) : m_port(std::move(port)) {}
    const NumberedPort& Port() const { return m_port; }
    std::optional<NumberedPort> Find(std::int32_t number) const override {
        return number == m_port.number ? std::optional(m_port) : std::nullopt;
    }

private:
    NumberedPort m_port;
};
