#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

// Tells when another process ends, whether it exits or is killed (a killed test runner cleans
// nothing up). Watches the process itself (a pidfd, a process handle): neither a parent thread
// that ends nor a process id taken over by a newer process can fool it.
class CProcessEndWatch final : public QObject {
    Q_OBJECT
public:
    CProcessEndWatch();
    ~CProcessEndWatch() override;
    CProcessEndWatch(const CProcessEndWatch&) = delete;
    CProcessEndWatch& operator=(const CProcessEndWatch&) = delete;

    // False with the reason when the process cannot be watched, as when it has already ended.
    bool Watch(std::int32_t pid, std::string& error);

signals:
    // From the event loop, once.
    void ended();

private:
    struct Handle;

    std::unique_ptr<Handle> m_handle;
};
