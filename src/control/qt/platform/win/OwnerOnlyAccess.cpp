/*
 * Builds security attributes in steps that rest on each other: the process token gives the user's
 * SID, the SID goes into an access list of one entry, and the descriptor points at both. Build has
 * to succeed before the attributes are used.
 */
#include "control/qt/platform/win/OwnerOnlyAccess.h"

namespace {

// The user the process runs as: a TOKEN_USER with its SID behind it.
std::vector<BYTE> ProcessUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    // The first call only asks for the size, which varies with the SID.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        user.clear();
    }
    ::CloseHandle(token);
    return user;
}

}  // namespace

bool COwnerOnlyAccess::Build() {
    m_user = ProcessUser();
    if (m_user.empty()) {
        return false;
    }
    const PSID user = User();
    // ACCESS_ALLOWED_ACE already counts the SID's first DWORD, hence the subtraction: a 28-byte
    // SID needs 8 + 12 - 4 + 28 = 44 bytes.
    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
    m_acl.assign(aclSize, 0);
    auto* const acl = reinterpret_cast<PACL>(m_acl.data());
    // The descriptor keeps pointers into m_acl and m_user, not copies, so both must stay in place
    // while it is used.
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorOwner(&m_descriptor, user, FALSE)) {
        return false;
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    return true;
}

PSID COwnerOnlyAccess::User() const {
    return m_user.empty() ? nullptr
                          : reinterpret_cast<const TOKEN_USER*>(m_user.data())->User.Sid;
}
