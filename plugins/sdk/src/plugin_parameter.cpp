/*
 * A plugin_parameter names one field of a plug-in. set() asks the host for the field's type, byte
 * offset, string length and extra info, then sets up local storage in the value_ union for that
 * type. The storage depends on the type: text types own a heap buffer, CHARACTER_PROPERTY owns a
 * heap block, and DATA holds a pointer it does not own. The set_ and as_ methods convert values by
 * type. geometry and function get_params and set_params hand the descriptor to the host, which
 * moves the value at the byte offset. release() decides what to free from data_type_, so the type
 * must change only through set, release or assignment.
 */
#include "nuvutil/plugin_parameter.hpp"

#include "nuv/host.h"
#include "nuvutil/objects.hpp"

#include <cstdio>
#include <cstring>

namespace nuvutil {

namespace {

// The caller owns the copy; release() frees it with delete[].
char* copy_name(const char* name) {
    char* copy = new char[std::strlen(name) + 1];
    std::strcpy(copy, name);
    return copy;
}

character_property* default_block() {
    auto* block = new character_property();
    // The listed words start at 1.0f and word 34 at 1023. This is the block a fresh
    // CHARACTER_PROPERTY descriptor holds before any host read.
    for (int word : {3, 5, 6, 7, 17, 18, 19}) block->words[word].f = 1.0f;
    block->words[34].i = 1023;
    return block;
}

const char* type_name(int type) {
    switch (type) {
    case plugin_parameter::FLOAT: return "FLOAT";
    case plugin_parameter::INT: return "INT";
    case plugin_parameter::BOOL: return "BOOL";
    case plugin_parameter::COLOR: return "COLOR";
    case plugin_parameter::RADIO: return "RADIO";
    case plugin_parameter::FILE: return "FILE";
    case plugin_parameter::STRING: return "STRING";
    case plugin_parameter::CHARACTER_PROPERTY: return "CHARACTER_PROPERTY";
    case plugin_parameter::DATA: return "DATA";
    // nullptr lets print() skip the type line for an unknown type.
    default: return nullptr;
    }
}

bool is_text(int type) {
    return type == plugin_parameter::FILE || type == plugin_parameter::STRING;
}
// These types keep their value in the integer members of value_.
bool is_whole(int type) {
    return type == plugin_parameter::INT || type == plugin_parameter::BOOL || type == plugin_parameter::COLOR ||
           type == plugin_parameter::RADIO;
}

}  // namespace

plugin_parameter::plugin_parameter() {
    value_.data = nullptr;
}

plugin_parameter::plugin_parameter(const char* plugin, const char* field) : plugin_parameter() {
    set(plugin, field);
}

// Delegating first gives operator= an empty object to release.
plugin_parameter::plugin_parameter(plugin_parameter const& other) : plugin_parameter() {
    *this = other;
}

plugin_parameter::~plugin_parameter() {
    release();
}

bool plugin_parameter::numeric() const {
    return data_type_ == FLOAT || is_whole(data_type_);
}

// Values that are pointers: a number written there would lose the buffer or block.
bool plugin_parameter::holds_pointer() const {
    return is_text(data_type_) || data_type_ == CHARACTER_PROPERTY || data_type_ == DATA;
}

void plugin_parameter::make_storage() {
    if (is_text(data_type_)) {
        // A negative host length is clamped to 0, so the buffer always holds at least the
        // terminator at string_length_.
        if (string_length_ < 0) string_length_ = 0;
        value_.text = new char[static_cast<std::size_t>(string_length_) + 1];
        value_.text[string_length_] = '\0';
    } else if (data_type_ == CHARACTER_PROPERTY) {
        value_.block = default_block();
    } else {
        value_.data = nullptr;
    }
}

int plugin_parameter::set(const char* plugin, const char* field) {
    // Releasing first lets a descriptor be pointed at a new field. Null arguments return 0 and
    // leave it empty.
    release();
    if (!plugin || !field) return 0;
    plugin_name_ = copy_name(plugin);
    field_name_ = copy_name(field);
    lookup_result_ =
        _api__set_plugin_parameter(plugin, field, &data_type_, &byte_offset_, &string_length_, &extra_info_);
    // Storage follows the type the host just reported, then clear_value empties it.
    make_storage();
    clear_value();
    return lookup_result_;
}

void plugin_parameter::release() {
    delete[] plugin_name_;
    delete[] field_name_;
    plugin_name_ = field_name_ = nullptr;
    // Must run while data_type_ still names the old type, or the wrong member would be freed.
    if (is_text(data_type_)) delete[] value_.text;
    if (data_type_ == CHARACTER_PROPERTY) delete value_.block;
    value_.data = nullptr;
    lookup_result_ = data_type_ = byte_offset_ = extra_info_ = string_length_ = 0;
}

plugin_parameter& plugin_parameter::operator=(plugin_parameter const& other) {
    // Without this check, release() would free other's names and buffer before they were copied.
    if (this == &other) return *this;
    release();
    data_type_ = other.data_type_;
    byte_offset_ = other.byte_offset_;
    string_length_ = other.string_length_;
    extra_info_ = other.extra_info_;
    if (other.plugin_name_) plugin_name_ = copy_name(other.plugin_name_);
    if (other.field_name_) field_name_ = copy_name(other.field_name_);
    if (is_text(data_type_)) {
        value_.text = new char[static_cast<std::size_t>(string_length_) + 1];
        // string_length_ + 1 bytes copies the terminator that make_storage put at the end.
        std::memcpy(value_.text, other.value_.text, static_cast<std::size_t>(string_length_) + 1);
    } else if (data_type_ == CHARACTER_PROPERTY) {
        value_.block = other.value_.block ? new character_property(*other.value_.block) : nullptr;
    } else {
        value_ = other.value_;
    }
    return *this;
}

void plugin_parameter::clear_value() {
    if (is_text(data_type_))
        value_.text[0] = '\0';
    else if (data_type_ == CHARACTER_PROPERTY)
        return;
    else
        value_.data = nullptr;
}

// For whole types the value is truncated, so 2.7 stores 2. Pointer types are left untouched, and
// an unknown type nulls the value.
void plugin_parameter::set_float(float v) {
    if (data_type_ == FLOAT)
        value_.f = v;
    else if (is_whole(data_type_))
        value_.i = static_cast<std::int32_t>(v);
    else if (!holds_pointer())
        value_.data = nullptr;
}

void plugin_parameter::set_double(double v) {
    if (data_type_ == FLOAT)
        value_.f = static_cast<float>(v);
    else if (is_whole(data_type_))
        value_.i = static_cast<std::int32_t>(v);
    else if (!holds_pointer())
        value_.data = nullptr;
}

void plugin_parameter::set_int(int v) {
    if (data_type_ == FLOAT)
        value_.f = static_cast<float>(v);
    else if (is_whole(data_type_))
        value_.i = v;
    else if (!holds_pointer())
        value_.data = nullptr;
}

void plugin_parameter::set_unsigned(unsigned v) {
    if (data_type_ == FLOAT)
        value_.f = static_cast<float>(v);
    else if (is_whole(data_type_))
        value_.u = v;
    else if (!holds_pointer())
        value_.data = nullptr;
}

void plugin_parameter::set_bool(bool v) {
    if (data_type_ == FLOAT)
        value_.f = v ? 1.0f : 0.0f;
    else if (is_whole(data_type_))
        value_.i = v ? 1 : 0;
    else if (!holds_pointer())
        value_.data = nullptr;
}

void plugin_parameter::set_text(const char* text) {
    if (!is_text(data_type_) || !text) return;
    // At most string_length_ bytes are copied: with length 4, "hello" is stored as "hell".
    std::size_t n = strnlen(text, static_cast<std::size_t>(string_length_));
    std::memcpy(value_.text, text, n);
    value_.text[n] = '\0';
}

void plugin_parameter::set_character_property(character_property const& block) {
    if (data_type_ != CHARACTER_PROPERTY) return;
    // The block is allocated here if missing.
    if (!value_.block) value_.block = new character_property();
    *value_.block = block;
}

void plugin_parameter::set_data(void* pointer) {
    if (data_type_ == DATA) value_.data = pointer;
}

int plugin_parameter::as_int() const {
    if (data_type_ == FLOAT) return static_cast<int>(value_.f);
    return is_whole(data_type_) ? value_.i : 0;
}

double plugin_parameter::as_double() const {
    if (data_type_ == FLOAT) return value_.f;
    // COLOR is read as unsigned, so 0xFFFFFFFF gives 4294967295, not -1.
    if (data_type_ == COLOR) return value_.u;
    return is_whole(data_type_) ? value_.i : 0;
}

bool plugin_parameter::as_bool() const {
    if (data_type_ == FLOAT) return value_.f != 0;
    return is_whole(data_type_) && value_.i != 0;
}

const char* plugin_parameter::text() const {
    return is_text(data_type_) ? value_.text : nullptr;
}

void* plugin_parameter::data() const {
    return data_type_ == DATA ? value_.data : nullptr;
}

void plugin_parameter::character_property_into(character_property& out) const {
    if (data_type_ == CHARACTER_PROPERTY && value_.block) out = *value_.block;
}

double plugin_parameter::plus(double x) const {
    if (data_type_ == FLOAT) return value_.f + x;
    // x is cast before adding: plus(2.9) on INT 1 gives 3, and a negative x on COLOR wraps as
    // unsigned.
    if (data_type_ == COLOR) return static_cast<unsigned>(x) + value_.u;
    return is_whole(data_type_) ? static_cast<int>(x) + value_.i : 0;
}

float plugin_parameter::plus(float x) const {
    // FLOAT adds in float; every other type goes through the double form.
    return data_type_ == FLOAT ? value_.f + x : static_cast<float>(plus(static_cast<double>(x)));
}

int plugin_parameter::plus(int x) const {
    if (data_type_ == FLOAT) return static_cast<int>(value_.f + static_cast<float>(x));
    if (data_type_ == COLOR) return static_cast<int>(static_cast<unsigned>(x) + value_.u);
    return is_whole(data_type_) ? x + value_.i : 0;
}

void plugin_parameter::print() const {
    std::printf("========================================\n");
    std::printf("plugin_name   = %s\n", plugin_name_ ? plugin_name_ : "");
    std::printf("field_name    = %s\n", field_name_ ? field_name_ : "");
    std::printf("byte_offset   = %d\n", byte_offset_);
    switch (data_type_) {
    case FLOAT: std::printf("value         = %f\n", value_.f); break;
    case INT:
    case BOOL:
    case RADIO: std::printf("value         = %d\n", value_.i); break;
    case COLOR: std::printf("value         = 0x%x\n", value_.u); break;
    case FILE:
    case STRING:
        std::printf("value         = %s\n", value_.text);
        std::printf("string_length = %d\n", string_length_);
        break;
    case CHARACTER_PROPERTY:
    case DATA: std::printf("value         = unable to display\n"); break;
    default: break;
    }
    if (const char* name = type_name(data_type_)) std::printf("data_type     = %s\n", name);
    std::printf("========================================\n\n");
}

int plugin_parameter::host_print_all() {
    return _api__print_plugin_parameter_all();
}
int plugin_parameter::host_print() {
    return _api__print_plugin_parameter();
}

// ---- moving values between descriptors and the scene ----

int geometry::get_params(plugin_parameter& d) const {
    // An invalid descriptor has its value cleared, so a failed read never leaves stale data.
    if (!d.valid()) {
        d.clear_value();
        return 0;
    }
    if (d.data_type_ == plugin_parameter::CHARACTER_PROPERTY) {
        if (!d.value_.block) return 0;
        character_word* w = d.value_.block->words;
        // Words 0 and 34 go in by value; the host writes the others through pointers. Word 35 is
        // passed by address here but masked on write.
        return _api__get_text_property(handle_, w[0].i, w[34].i, &w[35].i, &w[1].i, &w[2].i, &w[4].i, &w[8].i, &w[12].i,
                                       &w[16].i, &w[20].i, &w[3].f, &w[5].f, &w[6].f, &w[7].f, &w[9].f, &w[13].f,
                                       &w[17].f, &w[21].f, &w[24].f, &w[27].f, &w[30].f, &w[33].i);
    }
    // The host writes into value_ as the type at byte_offset_ directs.
    return _api__get_geom_params(handle_, d.data_type_, d.plugin_name_, d.byte_offset_, &d.value_);
}

int geometry::set_params(plugin_parameter& d) const {
    if (!d.valid()) return 0;
    if (d.data_type_ == plugin_parameter::CHARACTER_PROPERTY) {
        if (!d.value_.block) return 0;
        character_word* w = d.value_.block->words;
        // Only the low byte of word 35 is sent: 0x1FF becomes 0xFF. Words 9 to 24 go by pointer,
        // and 27 to 33 are not sent.
        return _api__set_text_property(handle_, w[0].i, w[34].i, w[35].i & 0xFF, w[1].i, w[2].i, w[4].i, w[8].i,
                                       w[12].i, w[16].i, w[20].i, w[3].f, w[5].f, w[6].f, w[7].f, &w[9].f, &w[13].f,
                                       &w[17].f, &w[21].f, &w[24].f);
    }
    // The string length and extra info go along so the host can bound the write.
    return _api__set_geom_params(handle_, d.data_type_, d.plugin_name_, d.byte_offset_, &d.value_, d.string_length_,
                                 d.extra_info_);
}

int function::get_params(plugin_parameter& d) const {
    if (!d.valid()) {
        d.clear_value();
        return 0;
    }
    // This is the same path as geometry, without the character-property branch.
    return _api__get_function_params(handle_, d.data_type_, d.plugin_name_, d.byte_offset_, &d.value_);
}

int function::set_params(plugin_parameter& d) const {
    if (!d.valid()) return 0;
    return _api__set_function_params(handle_, d.data_type_, d.plugin_name_, d.byte_offset_, &d.value_, d.string_length_,
                                     d.extra_info_);
}

}  // namespace nuvutil
