// Named kernel objects shared between processes (page-file-backed mappings, mutexes, the
// single-instance semaphore; named events in sync.h), each a file of the object folder, and the
// security descriptor calls. Any thread; a mutex is owned by the thread that waited on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pal/errors.h"
#include "pal/handles.h"
#include "pal/types.h"
#include "pal/wait.h"

#define SECURITY_DESCRIPTOR_REVISION 1u
#define SE_DACL_PRESENT 0x0004u
#define SE_DACL_DEFAULTED 0x0008u

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
#define SEMAPHORE_ALL_ACCESS 0x001F0003u

// An access control list; the layer reads no entries, it only tells a null list from another.
struct ACL;
typedef ACL* PACL;
typedef void* PSID;

// The absolute form of a security descriptor.
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
typedef void* PSECURITY_DESCRIPTOR;

// Empties the descriptor (no owner, no lists). Revision SECURITY_DESCRIPTOR_REVISION only;
// FALSE with 87 for another revision or a null descriptor.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
// Sets the descriptor's DACL and its present and defaulted flags. A present null DACL grants
// every account full access, which on Linux is the accounts of the object folder's group:
// objects created with it get mode 0660 and the folder's group whatever the umask, all others
// 0600. FALSE with 87 for a descriptor that was not initialised.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL dacl_present, PACL dacl, BOOL dacl_defaulted);

// Page-file-backed mappings only (file INVALID_HANDLE_VALUE), PAGE_READWRITE or PAGE_READONLY,
// a size above 0. Made with every-account access, a named one is written by its maker's account
// and read by the accounts of the object folder's group (mode 0640); one that exists is opened
// for reading alone with PAGE_READONLY in another account's folder. A named one is created zero-filled at that size, or
// opened as it is (same contents, same size) when another holder exists, with ERROR_ALREADY_EXISTS as last error (0
// otherwise); a null or empty name gives a mapping of this process alone. NULL on failure: 50
// for a file handle, 87 for another protection or size 0, 123 for a name with a backslash,
// 206 for a name too long for the object folder, 6 when another kind of object holds the name.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protection, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name);
// Maps `bytes` of the mapping from the offset (a multiple of 65536), 0 meaning all that follows
// the offset. FILE_MAP_READ, FILE_MAP_WRITE (read and write) or FILE_MAP_ALL_ACCESS; writing
// a PAGE_READONLY mapping gives 5. The view keeps the mapping alive after its handle closes.
// NULL on failure (6 for a handle that is not a mapping, 87 for bad flags, 1132 for an offset
// that is not a multiple of 65536, 5 for a view that reaches past the mapping's end; 38 when the
// mapping is named and its file ends first: another process made the object smaller or cut its
// file short).
LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, std::size_t bytes);
// Unmaps a view by the address MapViewOfFile gave; FALSE with 87 for any other address.
BOOL UnmapViewOfFile(LPCVOID address);

// A named mutex, created or opened (ERROR_ALREADY_EXISTS when this or another process holds
// it; 0 otherwise), owned at once by the calling thread when initial_owner is TRUE. The owning
// thread may wait on it again; it is free after as many ReleaseMutex calls as waits. A holder
// that dies, or a thread that ends while it owns the mutex, gives it up, and the next wait (in
// any process) returns WAIT_ABANDONED and owns it. WaitForSingleObject waits
// on it; WaitForMultipleObjects and MsgWaitForMultipleObjectsEx refuse it with 6. An unnamed
// mutex gives NULL with 50; name failures as for CreateFileMappingA.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
// Gives up one level of ownership. FALSE with 288 when the calling thread does not own it, 6
// for a handle that is not a mutex.
BOOL ReleaseMutex(HANDLE mutex);

// A named semaphore as far as a single-instance check needs: the last error is
// ERROR_ALREADY_EXISTS when this or another live process holds one of that name, 0 otherwise;
// a holder that dies lets go of it. It cannot be waited on or released. NULL with 87 for
// counts outside 0 <= initial <= maximum, 0 < maximum; 50 for an unnamed one; name failures as
// for CreateFileMappingA.
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCSTR name);
// Opens the named semaphore that a live process holds, and never makes one, so a program can
// tell whether another (a single-instance service) runs without standing in its way. NULL with
// ERROR_FILE_NOT_FOUND when no live process holds the name (also when the object folder does not
// exist), 6 when another kind of object holds it, 5 for a held file of the name that was not made
// as a named object, name failures as for CreateFileMappingA. The access and inheritance asked
// for are not looked at.
HANDLE OpenSemaphoreA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);

namespace pal {

// The longest file name a named object takes in the object folder: the name limit of the file
// system less room for the suffix of a companion file (a mutex's owner, an object's mark). A
// name whose encoded form is longer is kept under a digest of it (see object_folder.h).
constexpr std::size_t longest_object_file_name = 249;

// The longest object name the calls above take, in UTF-16 characters as Windows counts them
// (MAX_PATH); a longer one is refused with 206.
constexpr std::size_t longest_object_name = 260;

// The length of an object name in UTF-16 characters: its bytes read as UTF-8, a character past
// U+FFFF counting two, and a byte that starts no character one. Counting stops once the length
// is past longest_object_name, so a huge name costs no more than a short one.
std::size_t object_name_length(std::string_view name);

// Whether a view of a named mapping (by the address MapViewOfFile gave) lost its file: another
// process shrank the file under it. A process is not killed by an access past the file's new end
// (SIGBUS): zero pages take the whole view's place, every access from then on reads and writes
// them, and the view reads as lost until it is unmapped. False for any other address.
bool view_lost(LPCVOID address);

// The folder that holds this process's named objects ($PAL_OBJECT_DIR, or the account's
// default), so that a program can say where an object could not be made or where it looked for
// one. The folder may not exist yet: the first named object makes it.
std::string named_object_folder();

// How a process of another account than the service's reaches the service's named objects and its
// COM server, said after a refusal that may come from there.
const char* named_object_access_remedy();

// What lets this process reach the objects of the object folder in use, said after one refused it:
// when this thread's last named-object call refused a file or name in the folder, what it refused
// ("the file memnews there"), why and what mends that; the remedy of the folder's own refusal when
// the folder is refused (a folder every account may write, another account's folder it may not
// share, one below a folder it may not search); for an account of the folder or of its group, that
// an entry there it may not open stands in the way; else the words above with the folder's group
// named (by its name and number, or by its number when it has no name); the words above when the
// folder cannot be looked at.
std::string named_object_refusal_remedy();

}  // namespace pal
