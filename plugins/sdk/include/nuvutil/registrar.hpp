// Registration of a plug-in's parameters and the places of their values in the data block.
//
// The host lays out each instance's data block in registration order: the user-data word at
// offset 0, then one slot per parameter. Slots are slot_size bytes wide so that the user-data
// word and String slots can hold pointers. A parameter_registrar lives only during PLUGIN_INIT;
// the parameter_slot records it fills are kept in statics of the plug-in and shared by all of
// its instances. Host thread only.
#pragma once

#include "nuv/host.h"

#include <cstring>

namespace nuvutil {

constexpr int slot_size = NUV_SLOT_SIZE;

struct parameter_slot {
    int offset = 0;
    int index = 0;

    void* address_in(void* block) const { return static_cast<char*>(block) + offset; }

    // The host writes Bool, Int and Radio values as int and Float values as float at the start of
    // the slot, and the address of its text for a String.
    int int_in(void* block) const { return read<int>(block); }
    float float_in(void* block) const { return read<float>(block); }
    const char* text_in(void* block) const { return read<const char*>(block); }

    template <class T>
    T read(void* block) const {
        T value;
        std::memcpy(&value, address_in(block), sizeof value);
        return value;
    }

    // Stores a value at the start of the slot, as read() takes it back (the user-data word, an
    // Int written back to the host's block).
    template <class T>
    void write(void* block, T value) const {
        static_assert(sizeof(T) <= static_cast<std::size_t>(slot_size), "a value wider than a slot");
        std::memcpy(address_in(block), &value, sizeof value);
    }
};

class parameter_registrar {
public:
    void register_user_data(parameter_slot& slot) {
        slot.offset = offset_;
        slot.index = 0;
        koRegisterUserData(slot_size);
        advance();
    }

    void register_string(parameter_slot& slot, const char* name, const char* label, const char* def, int a, int b,
                         const char* charset, bool hidden) {
        begin(slot);
        koRegisterParameterString(name, label, def, a, b, charset);
        end(hidden);
    }

    void register_bool(parameter_slot& slot, const char* name, const char* label, int def, bool hidden) {
        begin(slot);
        koRegisterParameterBool(name, label, def);
        end(hidden);
    }

    void register_int(parameter_slot& slot, const char* name, const char* label, int def, int min, int max,
                      bool hidden) {
        begin(slot);
        koRegisterParameterInt(name, label, def, min, max);
        end(hidden);
    }

    // choices: texts ended by a null pointer; the slot holds the 0-based index of the chosen one.
    void register_radio(parameter_slot& slot, const char* name, const char* label, int def, const char* const* choices,
                        bool hidden) {
        begin(slot);
        koRegisterParameterRadio(name, label, def, choices);
        end(hidden);
    }

    void register_float(parameter_slot& slot, const char* name, const char* label, float def, float min, float max,
                        bool hidden) {
        begin(slot);
        koRegisterParameterFloat(name, label, def, min, max);
        end(hidden);
    }

    // Moves on by one slot without telling the host; only where the host leaves a slot.
    void skip() { advance(); }

private:
    void begin(parameter_slot& slot) const {
        slot.offset = offset_;
        slot.index = index_;
    }
    void end(bool hidden) {
        if (hidden) koHideParameter();
        advance();
    }
    void advance() {
        offset_ += slot_size;
        index_ += 1;
    }

    // The next slot: they move on together, one slot at a time.
    int offset_ = 0;
    int index_ = 0;
};

}  // namespace nuvutil
