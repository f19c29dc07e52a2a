// yaml::yaml_doc: the grammar of the feed's YAML subset, block mappings nested by space
// indentation with plain or double-quoted scalars on one line, in Boost.Spirit classic over a
// scanner of plain bytes that skips nothing. Its actions call a yaml::builder, which holds the
// document afterwards (builder.current.map). Matching is ordered choice with greedy repetitions
// that never give back; actions are not undone; a malformed value after a pair's ":" or a
// nested level without keys aborts the whole document (no match, position back at the start).
// One grammar and its builder serve one document on one thread; separate grammars may run on
// separate threads.
#pragma once

#ifndef BOOST_SPIRIT_THREADSAFE
#define BOOST_SPIRIT_THREADSAFE
#endif

#include <cstddef>
#include <cstring>

#include <boost/bind/bind.hpp>
// Spirit's match<char> copies an optional that g++ 12 cannot prove set at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_error_handling.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#pragma GCC diagnostic pop

#include "yaml/builder.hpp"

namespace yaml {

namespace spirit = boost::spirit::classic;

// 0x80 to 0xFF, or 0x21 to 0x7E (isgraph in the "C" locale).
struct utf8graphbyte_parser : spirit::char_parser<utf8graphbyte_parser> {
    template <typename CharT>
    bool test(CharT ch) const {
        const unsigned char byte = static_cast<unsigned char>(ch);
        return byte >= 0x80 || (byte >= 0x21 && byte <= 0x7E);
    }
};

// 0x80 to 0xFF, or 0x20 to 0x7E (isprint in the "C" locale).
struct utf8printbyte_parser : spirit::char_parser<utf8printbyte_parser> {
    template <typename CharT>
    bool test(CharT ch) const {
        const unsigned char byte = static_cast<unsigned char>(ch);
        return byte >= 0x80 || (byte >= 0x20 && byte <= 0x7E);
    }
};

// One byte of a set given as text (never the NUL byte).
struct byte_set_parser : spirit::char_parser<byte_set_parser> {
    explicit byte_set_parser(const char* set) : set(set) {}
    template <typename CharT>
    bool test(CharT ch) const {
        return ch != 0 && std::strchr(set, static_cast<char>(ch)) != nullptr;
    }
    const char* set;
};

namespace detail {

// At least the builder's min_indent spaces, as many as there are; the bound is read when the
// match starts. No match leaves the position where it was.
struct indentation_functor {
    typedef spirit::nil_t result_t;
    builder* target;

    template <typename ScannerT>
    std::ptrdiff_t operator()(ScannerT const& scan, result_t&) const {
        const int bound = target->current.min_indent;
        const typename ScannerT::iterator_t start = scan.first;
        std::ptrdiff_t count = 0;
        while (!scan.at_end() && *scan == ' ') {
            ++scan.first;
            ++count;
        }
        if (count < bound) {
            scan.first = start;
            return -1;
        }
        return count;
    }
};

// Exactly the builder's indent spaces; the byte after them is not examined.
struct same_indentation_functor {
    typedef spirit::nil_t result_t;
    builder* target;

    template <typename ScannerT>
    std::ptrdiff_t operator()(ScannerT const& scan, result_t&) const {
        const int wanted = target->current.indent;
        const typename ScannerT::iterator_t start = scan.first;
        for (int count = 0; count < wanted; ++count) {
            if (scan.at_end() || *scan != ' ') {
                scan.first = start;
                return -1;
            }
            ++scan.first;
        }
        return wanted;
    }
};

// An expectation failure ends the document: no match.
struct abort_document {
    template <typename ScannerT, typename ErrorT>
    spirit::error_status<> operator()(ScannerT const&, ErrorT const&) const {
        return spirit::error_status<>(spirit::error_status<>::fail);
    }
};

}  // namespace detail

struct yaml_doc : spirit::grammar<yaml_doc> {
    enum errors { expected_value_or_nested = 0 };

    explicit yaml_doc(builder& target) : target(target) {}

    template <typename ScannerT>
    struct definition {
        explicit definition(yaml_doc const& self) {
            using boost::placeholders::_1;
            using boost::placeholders::_2;
            using spirit::ch_p;
            using spirit::end_p;
            using spirit::eol_p;
            builder* const b = &self.target;

            const spirit::assertion<errors> expect(expected_value_or_nested);
            const spirit::guard<errors> document_guard;
            const utf8graphbyte_parser graph;
            const utf8printbyte_parser print;
            const byte_set_parser indicator("[]{}*&!|>\\'\"%@`");
            const byte_set_parser prefix("#:,?-");
            const byte_set_parser separator("#:,");
            const byte_set_parser blank(" \t");
            const detail::indentation_functor indent_functor = {b};
            const detail::same_indentation_functor same_functor = {b};

            doc = document_guard(*empty_line >> mapping >> *empty_line)[detail::abort_document()];
            mapping = indentation >> pair >> *(same_indentation >> pair);
            empty_line = *blank >> eol_p;
            indentation = spirit::functor_parser<detail::indentation_functor>(
                indent_functor)[boost::bind(&builder::set_indent, b, _1, _2)];
            same_indentation = spirit::functor_parser<detail::same_indentation_functor>(same_functor);
            pair = (key >> *blank >> ch_p(':') >> *blank >>
                    expect(value_line | nested))[boost::bind(&builder::end_pair, b)];
            key = scalar[boost::bind(&builder::set_key, b)];
            value_line = scalar[boost::bind(&builder::set_value, b)] >> (eol_p | end_p) >> *empty_line;
            nested = (*blank >> eol_p[boost::bind(&builder::begin_map, b)] >> *empty_line >>
                      mapping)[boost::bind(&builder::end_map, b)];
            scalar = plain | dquoted;
            plain_first = (graph - (prefix | indicator)) | (prefix >> plain_word);
            plain_word = *separator >> +(graph - separator) >> *ch_p('#');
            plain = (plain_first >> *(*blank >> plain_word))[boost::bind(&builder::set_plain, b, _1, _2)];
            dquoted = ch_p('"') >> expect(dquoted_body) >> ch_p('"')[boost::bind(&builder::end_quoted, b)];
            dquoted_body = *((ch_p('\\') >> escape) |
                             (print - ch_p('"') - ch_p('\n'))[boost::bind(&builder::append_range, b, _1, _2)]);
            escape = ch_p('"')[boost::bind(&builder::append_char, b, '"')] |
                     ch_p('\\')[boost::bind(&builder::append_char, b, '\\')] |
                     ch_p('a')[boost::bind(&builder::append_char, b, '\a')] |
                     ch_p('b')[boost::bind(&builder::append_char, b, '\b')] |
                     ch_p('e')[boost::bind(&builder::append_char, b, '\x1b')] |
                     ch_p('f')[boost::bind(&builder::append_char, b, '\f')] |
                     ch_p('n')[boost::bind(&builder::append_char, b, '\n')] |
                     ch_p('r')[boost::bind(&builder::append_char, b, '\r')] |
                     ch_p('t')[boost::bind(&builder::append_char, b, '\t')] |
                     ch_p('v')[boost::bind(&builder::append_char, b, '\v')] |
                     ch_p('0')[boost::bind(&builder::append_char, b, '\0')] |
                     ch_p(' ')[boost::bind(&builder::append_char, b, ' ')];
        }

        spirit::rule<ScannerT> const& start() const { return doc; }

        spirit::rule<ScannerT> doc, mapping, empty_line, indentation, same_indentation, pair, key, value_line, nested,
            scalar, plain_first, plain_word, plain, dquoted, dquoted_body, escape;
    };

    builder& target;
};

}  // namespace yaml
