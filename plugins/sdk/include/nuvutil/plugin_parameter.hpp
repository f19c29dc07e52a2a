// Descriptor of one field of a named plug-in in the scene: asks the host once what the field is
// (type, place in the owner's data block, longest text), keeps a value of that kind, and
// converts between it and the caller's numbers and texts. The geometry and function wrappers
// move the value to and from a particular geometry or function. The descriptor owns its names,
// its text buffer (FILE, STRING) and its character-property block. Host thread only.
#pragma once

#include <cstdint>

namespace nuvutil {

// Character-level text properties as the host exchanges them: 36 words, each a float or an int.
union character_word {
    std::int32_t i;
    float f;
};
struct character_property {
    character_word words[36];
};

class plugin_parameter {
public:
    enum : int {
        FLOAT = 1,
        INT = 2,
        BOOL = 3,
        COLOR = 4,
        RADIO = 5,
        FILE = 7,
        STRING = 8,
        CHARACTER_PROPERTY = 9,
        DATA = 17
    };

    // The value word is pointer-sized: numbers sit at its start, pointers fill it.
    union value_word {
        float f;
        std::int32_t i;
        std::uint32_t u;
        char* text;
        character_property* block;
        void* data;
    };

    plugin_parameter();
    plugin_parameter(const char* plugin_name, const char* field_name);
    plugin_parameter(plugin_parameter const& other);
    plugin_parameter& operator=(plugin_parameter const& other);
    ~plugin_parameter();

    // Binds the descriptor to a field, releasing what it held; the host's lookup result.
    int set(const char* plugin_name, const char* field_name);
    void release();
    bool valid() const { return byte_offset_ != 0 || lookup_result_ != 0; }
    void clear_value();

    void set_float(float v);
    void set_double(double v);
    void set_int(int v);
    void set_unsigned(unsigned v);
    void set_bool(bool v);
    void set_text(const char* text);
    void set_character_property(character_property const& block);
    void set_data(void* pointer);

    int as_int() const;
    double as_double() const;
    bool as_bool() const;
    const char* text() const;
    void* data() const;
    void character_property_into(character_property& out) const;
    double plus(double x) const;
    float plus(float x) const;
    int plus(int x) const;

    void print() const;
    static int print_all_host() { return host_print_all(); }
    static int print_host() { return host_print(); }

    // The field as the host reported it at binding; 0 and null while unbound.
    int data_type() const { return data_type_; }
    const char* plugin_name() const { return plugin_name_; }
    const char* field_name() const { return field_name_; }
    int byte_offset() const { return byte_offset_; }
    int extra_info() const { return extra_info_; }
    int string_length() const { return string_length_; }

private:
    // They hand the value word to the host and take it back.
    friend class geometry;
    friend class function;

    // data_type_ says which member of value_ is live; a text buffer (string_length_ + 1 bytes)
    // or a block is owned and lives until release() or the next binding, as do the names.
    int data_type_ = 0;
    char* plugin_name_ = nullptr;
    char* field_name_ = nullptr;
    int byte_offset_ = 0;
    value_word value_;
    int extra_info_ = 0;
    int string_length_ = 0;
    int lookup_result_ = 0;

    static int host_print_all();
    static int host_print();
    bool numeric() const;
    bool holds_pointer() const;
    void make_storage();
};

}  // namespace nuvutil
