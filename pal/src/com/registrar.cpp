/*
 * Parses a registrar script of root blocks, nested keys and typed values, then applies it to the
 * registry in either direction. replace_all first substitutes each %name% entry, reader turns the
 * text into script_root trees, and register_key or unregister_key walk each tree recursively,
 * stopping at the first registry error. Key modifiers decide ownership: ForceRemove keys are
 * replaced whole and deleted whole, NoRemove keys are entered but never deleted, and Delete keys
 * are deleted on registration and ignored on unregistration. Type library registration builds its
 * own script and runs it through the same path.
 */
#include "pal/registrar.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pal/errors.h"
#include "pal/registry.h"

namespace pal {

namespace {

// The data is kept as raw bytes: text without its terminator for REG_SZ, four host-order bytes for
// REG_DWORD, and the decoded bytes for REG_BINARY.
struct script_value {
    DWORD type = REG_SZ;
    std::string data;
};

// One key of the tree. has_default separates a key with no default value from one whose default is
// an empty text, and values and keys keep script order, which is also the order they are written.
struct script_key {
    enum mode_kind { plain, no_remove, force_remove, remove } mode = plain;
    std::string name;
    bool has_default = false;
    script_value default_value;
    std::vector<std::pair<std::string, script_value>> values;
    std::vector<script_key> keys;
};

struct script_root {
    HKEY root;
    std::vector<script_key> keys;
};

// Thrown by the parser and by replace_all; run_registrar_script turns it into DISP_E_EXCEPTION
// before any registry change.
struct syntax_error {};

// Copies the text, replacing each %name% with its replacement, while %% gives one percent sign.
// With name mapped to x, a%name%b%% becomes axb%. An unclosed percent or an unknown name throws.
std::string replace_all(const std::string& text, const registrar_replacements& replacements) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        const std::size_t end = text.find('%', i + 1);
        if (end == std::string::npos) throw syntax_error();
        const std::string name = text.substr(i + 1, end - i - 1);
        if (name.empty()) {
            result += '%';
        } else {
            const auto found = replacements.find(name);
            if (found == replacements.end()) throw syntax_error();
            result += found->second;
        }
        // Jumps to the closing percent; the loop's increment then steps past it.
        i = end;
    }
    return result;
}

// Recursive-descent parser over the substituted text. at_ is the only cursor and advances only
// through word(), so peek() can be called any number of times without moving it.
class reader {
public:
    explicit reader(std::string text) : text_(std::move(text)) {}

    // Each root is a root key name followed by a braced list of keys; a text that is empty or only
    // blanks yields no roots.
    std::vector<script_root> roots() {
        std::vector<script_root> result;
        while (!at_end()) {
            script_root root{root_key(word()), {}};
            expect("{");
            while (peek() != "}") root.keys.push_back(key());
            expect("}");
            result.push_back(std::move(root));
        }
        return result;
    }

private:
    bool at_end() {
        skip_blanks();
        return at_ >= text_.size();
    }

    void skip_blanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }

    // The next token: a brace, "=", a quoted text (marked by a leading quote) or a word.
    std::string next(bool consume) {
        skip_blanks();
        // Running out of text in the middle of a script is always a syntax error, so an unclosed
        // block cannot be mistaken for the end.
        if (at_ >= text_.size()) throw syntax_error();
        std::size_t at = at_;
        std::string token;
        const char c = text_[at];
        // A brace that starts a name ("{8D3F...}") belongs to the name; one alone is a block.
        const bool lone = at + 1 >= text_.size() || std::isspace(static_cast<unsigned char>(text_[at + 1]));
        if (c == '}' || c == '=' || (c == '{' && lone)) {
            token = std::string(1, c);
            ++at;
        } else if (c == '\'') {
            token = "'";
            // A doubled quote stands for one quote: the text 'it''s' gives the token 'it's, whose
            // leading quote name_of later strips.
            for (++at;; ++at) {
                if (at >= text_.size()) throw syntax_error();
                if (text_[at] == '\'') {
                    if (at + 1 < text_.size() && text_[at + 1] == '\'') {
                        token += '\'';
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
                token += text_[at];
            }
        } else {
            // A word ends at a blank or an equals sign, so name=s splits into name and =. A
            // closing brace stuck to a word stays part of that word.
            while (at < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at])) && text_[at] != '=')
                token += text_[at++];
        }
        // With consume false the token is read but the cursor stays put, which is how peek works.
        if (consume) at_ = at;
        return token;
    }

    std::string peek() { return next(false); }
    std::string word() { return next(true); }
    void expect(const char* token) {
        if (word() != token) throw syntax_error();
    }
    // Turns a word or quoted token into a name. Structural tokens are refused, so a missing name
    // is caught instead of being read as the next brace.
    static std::string name_of(const std::string& token) {
        if (token.empty() || token == "{" || token == "}" || token == "=") throw syntax_error();
        return token[0] == '\'' ? token.substr(1) : token;
    }
    // Case-insensitive comparison of a bare word. Quoted tokens never match, so a key written as
    // 'NoRemove' is taken as a name, not a modifier.
    static bool is_word(const std::string& token, const char* word) {
        if (token.empty() || token[0] == '\'') return false;
        std::size_t i = 0;
        for (; word[i] != '\0' && i < token.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(token[i])) != std::tolower(static_cast<unsigned char>(word[i])))
                return false;
        return word[i] == '\0' && i == token.size();
    }

    // Accepts either spelling in any case, so hkcu and HKEY_CURRENT_USER both give
    // HKEY_CURRENT_USER.
    static HKEY root_key(const std::string& token) {
        const struct {
            const char* short_name;
            const char* long_name;
            HKEY key;
        } roots[] = {{"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                     {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                     {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                     {"HKU", "HKEY_USERS", HKEY_USERS}};
        for (const auto& root : roots)
            if (is_word(token, root.short_name) || is_word(token, root.long_name)) return root.key;
        throw syntax_error();
    }

    // Reads a type letter, then its data. For example, d '0x10' gives the four bytes of 16, and b
    // '0aFF' gives the bytes 0x0A and 0xFF.
    script_value value() {
        const std::string kind = word();
        const std::string data = name_of(word());
        script_value result;
        if (is_word(kind, "s")) {
            result.type = REG_SZ;
            result.data = data;
        } else if (is_word(kind, "d")) {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex and leading-zero octal. Trailing characters and
            // values above 32 bits are rejected.
            const unsigned long number = std::strtoul(data.c_str(), &end, 0);
            if (data.empty() || *end != '\0' || number > 0xFFFFFFFFul) throw syntax_error();
            const DWORD dword = static_cast<DWORD>(number);
            result.type = REG_DWORD;
            result.data.assign(reinterpret_cast<const char*>(&dword), sizeof dword);
        } else if (is_word(kind, "b")) {
            // Hex pairs only, so an odd digit count is rejected before the loop reads data[i + 1].
            if (data.size() % 2 != 0) throw syntax_error();
            result.type = REG_BINARY;
            for (std::size_t i = 0; i < data.size(); i += 2) {
                if (!std::isxdigit(static_cast<unsigned char>(data[i])) ||
                    !std::isxdigit(static_cast<unsigned char>(data[i + 1])))
                    throw syntax_error();
                result.data += static_cast<char>(std::stoi(data.substr(i, 2), nullptr, 16));
            }
        } else {
            throw syntax_error();
        }
        return result;
    }

    // Reads an optional modifier, the name, an optional "= value" default and an optional braced
    // body. The body mixes "val name = value" entries and subkeys, and each subkey is read by
    // recursion.
    script_key key() {
        script_key result;
        std::string token = word();
        if (is_word(token, "NoRemove")) {
            result.mode = script_key::no_remove;
            token = word();
        } else if (is_word(token, "ForceRemove")) {
            result.mode = script_key::force_remove;
            token = word();
        } else if (is_word(token, "Delete")) {
            result.mode = script_key::remove;
            token = word();
        }
        result.name = name_of(token);
        if (peek() == "=") {
            word();
            result.has_default = true;
            result.default_value = value();
        }
        if (peek() == "{") {
            word();
            while (peek() != "}") {
                // A bare word val starts a named value; any other token in the body starts a
                // subkey.
                if (is_word(peek(), "val")) {
                    word();
                    const std::string name = name_of(word());
                    expect("=");
                    result.values.emplace_back(name, value());
                } else {
                    result.keys.push_back(key());
                }
            }
            expect("}");
        }
        return result;
    }

    std::string text_;
    std::size_t at_ = 0;
};

// REG_SZ data has its terminating NUL counted in the size, so abc is stored as four bytes. An
// empty name writes the key's default value.
LONG set_value(HKEY key, const std::string& name, const script_value& value) {
    std::string data = value.data;
    if (value.type == REG_SZ) data += '\0';
    return RegSetValueExA(key, name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

// A key or value that is not there counts as already done, in both directions.
bool missing(LONG error) {
    return error == static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

// Creates or opens the key, writes its default and named values, then recurses into subkeys,
// stopping at the first error. Once created, the key is closed on every path.
LONG register_key(HKEY parent, const script_key& key) {
    // ForceRemove clears any existing tree so the key is rebuilt from the script alone. Delete
    // removes the tree and creates nothing.
    if (key.mode == script_key::remove || key.mode == script_key::force_remove) {
        const LONG removed = RegDeleteTreeA(parent, key.name.c_str());
        if (removed != 0 && !missing(removed)) return removed;
        if (key.mode == script_key::remove) return 0;
    }
    HKEY opened = nullptr;
    LONG error =
        RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &opened, nullptr);
    if (error != 0) return error;
    if (key.has_default) error = set_value(opened, std::string(), key.default_value);
    for (std::size_t i = 0; error == 0 && i < key.values.size(); ++i)
        error = set_value(opened, key.values[i].first, key.values[i].second);
    for (std::size_t i = 0; error == 0 && i < key.keys.size(); ++i) error = register_key(opened, key.keys[i]);
    RegCloseKey(opened);
    return error;
}

// Undoes register_key depth first: subkeys, then the named values, then the key itself unless it
// is NoRemove. The default value is not deleted on its own; it goes with the key.
LONG unregister_key(HKEY parent, const script_key& key) {
    // Delete keys were only removed on registration, so there is nothing of them to undo.
    if (key.mode == script_key::remove) return 0;
    if (key.mode == script_key::force_remove) {
        const LONG removed = RegDeleteTreeA(parent, key.name.c_str());
        return missing(removed) ? 0 : removed;
    }
    HKEY opened = nullptr;
    LONG error = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, &opened);
    // A key that is already gone needs no undoing.
    if (missing(error)) return 0;
    if (error != 0) return error;
    for (std::size_t i = 0; error == 0 && i < key.keys.size(); ++i) error = unregister_key(opened, key.keys[i]);
    for (std::size_t i = 0; error == 0 && i < key.values.size(); ++i) {
        const LONG removed = RegDeleteValueA(opened, key.values[i].first.c_str());
        if (removed != 0 && !missing(removed)) error = removed;
    }
    RegCloseKey(opened);
    // A NoRemove key keeps its own existence and any values the script did not list.
    if (error != 0 || key.mode == script_key::no_remove) return error;
    // A key that still holds keys the script did not make stays.
    const LONG removed = RegDeleteKeyA(parent, key.name.c_str());
    return removed == static_cast<LONG>(ERROR_ACCESS_DENIED) || missing(removed) ? 0 : removed;
}

// Registry calls return Win32 codes, which are mapped here to HRESULTs, with zero as S_OK.
HRESULT from_registry(LONG error) {
    return error == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

// The automation marshaler, which every oleautomation interface names as its proxy.
const char* const automation_marshaler = "{00020424-0000-0000-C000-000000000046}";

// Single quotes doubled, for a text inside a script.
std::string quoted(const std::string& text) {
    // Percent signs are doubled too, because the script goes through replace_all, which turns %%
    // back into one percent and would throw on a lone one. The result starts with a quote, so the
    // reader treats any braces inside it as text.
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("''") : c == '%' ? std::string("%%") : std::string(1, c);
    return result + "'";
}

// The type library's keys as a script of their own, so both directions follow the script
// rules: the version and interface keys are owned whole, the libid key while it holds no other
// version, TypeLib and Interface never.
std::string type_library_script(const type_library_description& library, const std::string& path) {
    // HELPDIR is the part of the path before its last slash, or . when the path has no slash;
    // /opt/lib/x.tlb gives /opt/lib.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    char locale[16];
    // The locale and version become hexadecimal key names, so version 1.10 is written 1.a.
    std::snprintf(locale, sizeof locale, "%x", static_cast<unsigned>(library.locale));
    char version[32];
    std::snprintf(version, sizeof version, "%x.%x", library.major_version, library.minor_version);
    const std::string libid = quoted(guid_to_string(library.libid));
    std::string script = "HKCR\n{\n NoRemove TypeLib\n {\n  " + libid + "\n  {\n   ForceRemove " + quoted(version) +
                         " = s " + quoted(library.help) + "\n   {\n    FLAGS = s '0'\n    HELPDIR = s " +
                         quoted(folder) + "\n    " + quoted(locale) + "\n    {\n     win32 = s " + quoted(path) +
                         "\n    }\n   }\n  }\n }\n NoRemove Interface\n {\n";
    // Only types with an interface description get an Interface entry, and each entry names the
    // library by its libid and version.
    for (const type_description& type : library.types) {
        if (type.interface == nullptr) continue;
        script += "  ForceRemove " + quoted(guid_to_string(type.interface->iid)) + " = s " +
                  quoted(type.interface->name) + "\n  {\n   ProxyStubClsid = s '" + automation_marshaler +
                  "'\n   ProxyStubClsid32 = s '" + automation_marshaler + "'\n   TypeLib = s " + libid +
                  "\n   {\n    val Version = s " + quoted(version) + "\n   }\n  }\n";
    }
    return script + " }\n}\n";
}

}  // namespace

// The whole script is parsed before any registry change, so a syntax or substitution error leaves
// the registry untouched. A registry error stops the run, and keys handled before it stay as
// already changed.
HRESULT run_registrar_script(const std::string& script, const registrar_replacements& replacements, bool do_register) {
    std::vector<script_root> roots;
    try {
        roots = reader(replace_all(script, replacements)).roots();
    } catch (const syntax_error&) {
        return DISP_E_EXCEPTION;
    }
    for (const script_root& root : roots)
        for (const script_key& key : root.keys) {
            const LONG error = do_register ? register_key(root.root, key) : unregister_key(root.root, key);
            if (error != 0) return from_registry(error);
        }
    return S_OK;
}

HRESULT register_type_library(const type_library_description& library, const std::string& path) {
    return run_registrar_script(type_library_script(library, path), registrar_replacements(), true);
}

HRESULT unregister_type_library(const type_library_description& library) {
    // Unregistration uses only key and value names, so the path is left empty; the data built from
    // it is parsed but never used.
    return run_registrar_script(type_library_script(library, std::string()), registrar_replacements(), false);
}

}  // namespace pal
