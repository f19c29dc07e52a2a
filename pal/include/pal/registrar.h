// Registration in the registry (registry.h): registrar scripts, and the keys of a type library
// described by a table (type_library.h). Any thread; the registry is shared with every process.
//
// Registrar scripts are the text form COM servers register with:
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'Name'
//           {
//               LocalServer32 = s '%MODULE%'
//               val AppID = s '%APPID%'
//           }
//       }
//   }
// Roots HKCR, HKCU, HKLM, HKU (or their long names); a key name bare (up to a blank or "=", so a
// GUID in braces is one name; a brace alone opens or closes a block) or in single quotes (''
// stands for a quote); "= s 'text'", "= d number" (decimal or 0x...) or "= b hexbytes" gives
// the key's default value; "val Name = ..." a named value. %NAME% is replaced from the
// replacement map before the script is read ("%%" is one "%"). Registration creates every key
// and value; a ForceRemove key is removed whole first; a Delete key is removed whole.
// Unregistration removes a ForceRemove key whole, and a plain key after its children and named
// values when no other key is left below it; a NoRemove key stays while its children are
// unregistered; a Delete key is left alone. So registering into a registry and unregistering
// leaves the keys the script does not own as they were.
#pragma once

#include <map>
#include <string>

#include "pal/type_library.h"

namespace pal {

typedef std::map<std::string, std::string> registrar_replacements;

// Runs the script; S_OK, DISP_E_EXCEPTION for a script that does not read (an unknown
// replacement, a root or value type it does not know, unbalanced braces, a missing value), or
// HRESULT_FROM_WIN32 of the first registry failure.
HRESULT run_registrar_script(const std::string& script, const registrar_replacements& replacements, bool do_register);

// Writes the keys RegisterTypeLib writes for a library found at `path`: under HKCR, key
// TypeLib\{libid}\major.minor (hexadecimal) with the help string, its sub-keys FLAGS ("0"),
// HELPDIR (the folder of `path`) and locale\win32 (`path`; the locale in hexadecimal); and for
// every interface, key Interface\{iid} with the interface's name, ProxyStubClsid and
// ProxyStubClsid32 (the automation marshaler's class) and TypeLib (the libid, value Version).
HRESULT register_type_library(const type_library_description& library, const std::string& path);
// Removes those keys: the version key whole, the libid key when no other version is left under
// it, and every interface key whole.
HRESULT unregister_type_library(const type_library_description& library);

}  // namespace pal
