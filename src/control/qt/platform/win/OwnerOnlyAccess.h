#pragma once

#include <windows.h>

#include <vector>

// A security descriptor whose access list grants this process's user, and nobody else, every
// right: for a pipe, opening it and making more instances of it.
class COwnerOnlyAccess {
public:
    // False when the user or the list cannot be had; nothing may then be made with it.
    bool Build();
    // For CreateNamedPipeW; valid while this object lives and is not moved.
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }
    // The user it grants.
    PSID User() const;

private:
    std::vector<BYTE> m_user;  // TOKEN_USER and the SID it points into
    std::vector<BYTE> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};
