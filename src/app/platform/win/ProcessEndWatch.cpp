/*
 * Follows a process through a handle that Windows signals when the process ends, and reports that
 * end from the event loop as ended().
 */
#include "app/ProcessEndWatch.h"

#include <windows.h>

#include <QWinEventNotifier>

struct CProcessEndWatch::Handle {
    HANDLE process = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;

    ~Handle() {
        // The notifier waits on the handle, so it goes before the handle is closed.
        notifier.reset();
        if (process != nullptr) {
            ::CloseHandle(process);
        }
    }
};

CProcessEndWatch::CProcessEndWatch() : m_handle(std::make_unique<Handle>()) {}

CProcessEndWatch::~CProcessEndWatch() = default;

bool CProcessEndWatch::Watch(std::int32_t pid, std::string& error) {
    m_handle->process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                      static_cast<DWORD>(pid));
    DWORD code = 0;
    // A process that has ended can still be opened while another handle to it exists, so its exit
    // code is asked as well.
    if (m_handle->process == nullptr ||
        (::GetExitCodeProcess(m_handle->process, &code) && code != STILL_ACTIVE)) {
        error = "cannot follow process " + std::to_string(pid) + ": no such process";
        return false;
    }
    m_handle->notifier = std::make_unique<QWinEventNotifier>(m_handle->process);
    connect(m_handle->notifier.get(), &QWinEventNotifier::activated, this, [this] {
        // The handle stays signalled from now on.
        m_handle->notifier->setEnabled(false);
        emit ended();
    });
    return true;
}
