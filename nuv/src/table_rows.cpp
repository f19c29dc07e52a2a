/*
 * Executes one generated host function described by a row of data. run() counts the call, finds
 * the subject object from the row's place and a self argument, rejects null pointer arguments and
 * dead wrapper handles, then dispatches on the row's operation. Get and set map the parameters
 * that are neither self, component nor key onto one flat list of stored values kept under a key
 * built by key_of, each parameter taking width consecutive slots. Getters read the row's defaults
 * until the first set. Part and animation operations go to the value store and take their handle
 * or path from the last argument.
 */
#include "table_rows.hpp"

#include "host_state.hpp"
#include "value_store.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace nuvhost::rows {
namespace {

stored_value stored_of(value const& v, argument const* args, parameter const* params) {
    // A fixed value is text when it carries text, otherwise its number; an argument value is
    // converted by its parameter's base, integer-like bases widened to double.
    if (v.argument < 0) return v.text ? text_value(v.text) : number_value(v.number);
    argument const& a = args[v.argument];
    switch (params[v.argument].b) {
    case base::text: return text_value(static_cast<const char*>(a.pointer));
    case base::real_float:
    case base::real_double: return number_value(a.real);
    default: return number_value(static_cast<double>(a.integer));
    }
}

// The defaults of every row, made once: a getter's text default is read through a pointer.
std::vector<stored_value> const& defaults_of(row const& r) {
    static const std::vector<std::vector<stored_value>> all = [] {
        std::vector<std::vector<stored_value>> made(table.row_count);
        for (std::size_t i = 0; i < table.row_count; ++i) {
            row const& each = table.rows[i];
            for (unsigned d = 0; d < each.defaults.count; ++d)
                made[i].push_back(stored_of(table.values[each.defaults.first + d], nullptr, nullptr));
        }
        return made;
    }();
    // The cache is built on the first call; the row is found by its offset in table.rows, so r
    // must be an element of that array.
    return all[static_cast<std::size_t>(&r - table.rows)];
}

std::string key_of(row const& r, argument const* args, parameter const* params) {
    std::string key = r.key;
    std::string suffix;
    // Example: key "color" with integer key argument 2 and text key argument "a" gives
    // "color[2,a]"; reals print through std::to_string, so 0.5 appears as 0.500000, and a null
    // text adds nothing between separators.
    for (unsigned i = 0; i < r.parameters.count; ++i) {
        if (!params[i].key) continue;
        suffix += suffix.empty() ? "[" : ",";
        switch (params[i].b) {
        case base::text: {
            auto text = static_cast<const char*>(args[i].pointer);
            suffix += text ? text : "";
            break;
        }
        case base::real_float:
        case base::real_double: suffix += std::to_string(args[i].real); break;
        default: suffix += std::to_string(args[i].integer);
        }
    }
    return suffix.empty() ? key : key + suffix + "]";
}

void put(parameter const& p, void* to, std::size_t at, double number) {
    switch (p.b) {
    // Writes element at of the out array in the parameter's own type; the cast truncates for
    // integer types, and other bases write nothing.
    case base::integer: static_cast<int*>(to)[at] = static_cast<int>(number); break;
    case base::real_float: static_cast<float*>(to)[at] = static_cast<float>(number); break;
    case base::real_double: static_cast<double*>(to)[at] = number; break;
    case base::uchar: static_cast<unsigned char*>(to)[at] = static_cast<unsigned char>(number); break;
    case base::intptr: static_cast<intptr_t*>(to)[at] = static_cast<intptr_t>(number); break;
    default: break;
    }
}

double number_of(parameter const& p, argument const& a, std::size_t at) {
    if (p.f == form::array) {
        switch (p.b) {
        case base::integer: return static_cast<const int*>(a.pointer)[at];
        case base::real_float: return static_cast<const float*>(a.pointer)[at];
        case base::real_double: return static_cast<const double*>(a.pointer)[at];
        case base::uchar: return static_cast<const unsigned char*>(a.pointer)[at];
        case base::intptr: return static_cast<double>(static_cast<const intptr_t*>(a.pointer)[at]);
        default: return 0;
        }
    }
    // For scalars the index is ignored and the real or integer field is chosen by base.
    return p.b == base::real_float || p.b == base::real_double ? a.real : static_cast<double>(a.integer);
}

int get(row const& r, object& subject, argument const* args, parameter const* params) {
    std::vector<stored_value> const& held = read_values(subject, key_of(r, args, params), defaults_of(r));
    // at is the slot in the flat value list; it advances by each parameter's width, text and
    // wrapper outputs included.
    std::size_t at = 0;
    for (unsigned i = 0; i < r.parameters.count; ++i) {
        parameter const& p = params[i];
        if (p.f == form::self || p.f == form::component || p.key) continue;
        void* to = const_cast<void*>(args[i].pointer);
        if (p.f == form::out && p.b == base::text) {
            *static_cast<const char**>(to) = text_at(held, at);
        } else if (p.f == form::wrapper_out) {
            int handle = live_handle(number_at(held, at, -1), p.wrapper_kind);
            *static_cast<int*>(to) = handle;
            // A stored handle that is no longer live writes -1 and ends with 0; outputs before it
            // have already been written.
            if (handle < 0) return 0;
        } else {
            // Example: parameters self, int value and float array of width 3 read slot 0 as int
            // and slots 1 to 3 into the array.
            for (std::size_t k = 0; k < p.width; ++k) put(p, to, k, number_at(held, at + k));
        }
        at += p.width;
    }
    return 1;
}

int set(row const& r, object& subject, argument const* args, parameter const* params) {
    std::vector<stored_value> values;
    for (unsigned i = 0; i < r.parameters.count; ++i) {
        parameter const& p = params[i];
        if (p.f == form::self || p.f == form::component || p.key) continue;
        if (p.b == base::text && p.f != form::array) {
            // A null text fails before anything is written, so the set changes nothing.
            if (!args[i].pointer) return 0;
            values.push_back(text_value(static_cast<const char*>(args[i].pointer)));
        } else {
            for (std::size_t k = 0; k < p.width; ++k) values.push_back(number_value(number_of(p, args[i], k)));
        }
    }
    write_values(subject, key_of(r, args, params), std::move(values));
    return 1;
}

// The last argument, where the part and animation functions take their handle or path.
argument const& last(row const& r, argument const* args) {
    return args[r.parameters.count - 1];
}

int self_of(row const& r, argument const* args, parameter const* params) {
    for (unsigned i = 0; i < r.parameters.count; ++i)
        if (params[i].f == form::self) return static_cast<int>(args[i].integer);
    return -1;
}

object* subject_of(row const& r, argument const* args, parameter const* params) {
    switch (r.where) {
    // Host and context rows act on fixed objects of the host state; viewport rows use the self
    // argument as the viewport's number.
    case place::host: return &host().host_values;
    case place::context: return &host().context_values;
    case place::viewport: return viewport_object(self_of(r, args, params));
    case place::object: break;
    }
    return find(self_of(r, args, params), r.subject);
}

bool meets(row const& r, object const& subject) {
    switch (r.require) {
    case requirement::projector: return subject.projector;
    case requirement::projection_target: return subject.projection_target;
    case requirement::none: break;
    }
    return true;
}

}  // namespace

int run(int index, std::initializer_list<argument> arguments) {
    row const& r = table.rows[index];
    count_call(r.id);
    // The call is counted before the forced-failure check, so failed calls still appear in the
    // counts.
    if (failing(r.name)) return 0;
    argument const* args = arguments.begin();
    parameter const* params = table.parameters + r.parameters.first;
    object* subject = subject_of(r, args, params);
    if (!subject || !meets(r, *subject)) return 0;
    // Out pointers and wrapper arguments first: a null pointer or a dead object changes nothing.
    for (unsigned i = 0; i < r.parameters.count; ++i) {
        parameter const& p = params[i];
        bool pointer = p.f == form::out || p.f == form::wrapper_out || p.f == form::array || p.f == form::text_list;
        if (pointer && !args[i].pointer) return 0;
        // -1 is accepted for a wrapper input as no object; any other handle must be live of the
        // parameter's kind.
        if (p.f == form::wrapper_in && args[i].integer != -1 &&
            !live(static_cast<int>(args[i].integer), p.wrapper_kind))
            return 0;
    }
    switch (r.op) {
    case operation::get: return get(r, *subject, args, params);
    case operation::set: return set(r, *subject, args, params);
    case operation::act:
        // Each act writes its own key in order, with values fixed or copied from arguments.
        for (unsigned a = 0; a < r.acts.count; ++a) {
            act const& each = table.acts[r.acts.first + a];
            std::vector<stored_value> values;
            for (unsigned v = 0; v < each.values.count; ++v)
                values.push_back(stored_of(table.values[each.values.first + v], args, params));
            write_values(*subject, each.key, std::move(values));
        }
        return 1;
    // The counter changes without raising the object's change count, unlike write_values.
    case operation::count: bump(*subject, r.key); return 1;
    case operation::part_get:
        return part_get(*subject, key_of(r, args, params), r.part_kind,
                        static_cast<int*>(const_cast<void*>(last(r, args).pointer)));
    case operation::part_set:
        return part_set(*subject, key_of(r, args, params), r.part_kind, static_cast<int>(last(r, args).integer));
    case operation::part_create:
        return part_create(*subject, self_of(r, args, params), key_of(r, args, params), r.part_kind,
                           static_cast<const char*>(last(r, args).pointer));
    case operation::part_delete: return part_delete(*subject, self_of(r, args, params), key_of(r, args, params));
    case operation::part_count:
        *static_cast<int*>(const_cast<void*>(last(r, args).pointer)) = part_count(*subject, r.key);
        return 1;
    case operation::animation_get:
        return animation_get(*subject, static_cast<int*>(const_cast<void*>(last(r, args).pointer)));
    case operation::animation_create: return animation_create(*subject, self_of(r, args, params));
    case operation::animation_delete: return animation_delete(*subject);
    }
    return 0;
}

}  // namespace nuvhost::rows
