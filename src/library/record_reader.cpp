/*
 * Turns a JSON array into records without building a document tree: the parser's events drive a
 * small state machine that fills one record at a time. The nesting depth decides what an event
 * means, and the record's shape decides how a value finds its field, by the last key or by
 * position. Each finished record goes straight to the callback, so a fault further on can follow
 * calls already made; the caller should use what it gathered only after success. Returning false
 * from an event stops the parse, with the first fault kept as the error.
 */
#include "library/record_reader.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace library::records {

namespace {

using json = nlohmann::json;

// Walks the SAX events of the body. Depth 0 is outside the top-level array,
// depth 1 inside it, depth 2 inside one record, depth 3 inside a text list.
class Reader final : public nlohmann::json_sax<json> {
public:
    // The field list and the callback are referred to, not copied, so both must outlive the
    // reader.
    Reader(std::span<const FieldSpec> fields, const std::function<void(Record&&)>& on_record)
        : m_fields(fields)
        , m_on_record(on_record)
    {
    }

    std::string error;

    // The scalar events all pass through scalar(), which checks depth and type in one place.
    bool null() override { return scalar(Scalar::Null, {}, 0); }
    bool boolean(bool) override { return scalar(Scalar::Other, {}, 0); }
    bool number_integer(number_integer_t value) override { return scalar(Scalar::Integer, {}, value); }
    bool number_unsigned(number_unsigned_t value) override
    {
        // The parser reports non-negative integers as unsigned. 9223372036854775807 still fits the
        // signed type; one more is marked OutOfRange, because the cast would turn it negative.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return scalar(Scalar::OutOfRange, {}, 0);
        return scalar(Scalar::Integer, {}, static_cast<int64_t>(value));
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::Float, {}, 0); }
    bool string(string_t& value) override { return scalar(Scalar::Text, &value, 0); }
    bool binary(binary_t&) override { return scalar(Scalar::Other, {}, 0); }

    bool start_object(std::size_t) override
    {
        // Inside a skipped value only the nesting is counted, so that its own closing bracket can
        // be recognised.
        if (m_skip_depth > 0) {
            ++m_skip_depth;
            return true;
        }
        if (m_depth == 0)
            return fail("esperado um array de registros no nível superior, encontrado um objeto");
        // An object directly inside the top-level array is a record whose members are matched by
        // name.
        if (m_depth == 1) {
            begin_record(Shape::Object);
            return true;
        }
        return container_as_value("objeto");
    }

    bool key(string_t& name) override
    {
        // Keys nested in a skipped value must not be matched, even when they equal a field name.
        if (m_skip_depth > 0)
            return true;
        m_current_field = -1;
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].name == name) {
                m_current_field = static_cast<int>(i);
                break;
            }
        }
        // An unknown member is noted here, and its value is dropped when the next event delivers
        // it.
        if (m_current_field < 0) {
            m_skip_next_value = true;
            return true;
        }
        // The repeat is caught at the key, before a second value could overwrite the first.
        // Repeated unknown members pass.
        if (m_seen[static_cast<size_t>(m_current_field)])
            return fail("membro \"" + name + "\" repetido no elemento " + std::to_string(m_index));
        return true;
    }

    bool end_object() override
    {
        if (m_skip_depth > 0) {
            finish_skipped_container();
            return true;
        }
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_seen[i])
                continue;
            // Only Text is required. The other kinds keep the empty value set by begin_record, so
            // an absent member and a null one look the same to the callback.
            if (m_fields[i].kind == FieldKind::Text)
                return fail("membro \"" + std::string(m_fields[i].name) + "\" ausente no elemento " + std::to_string(m_index));
        }
        return end_record();
    }

    bool start_array(std::size_t) override
    {
        if (m_skip_depth > 0) {
            ++m_skip_depth;
            return true;
        }
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        // An array directly inside the top-level array is a record whose values are matched by
        // position.
        if (m_depth == 1) {
            begin_record(Shape::Positional);
            return true;
        }
        if (m_depth == 3)
            return container_as_value("array");
        // A record member that is an array: only a text list takes it.
        int field = target_field();
        if (field < 0)
            return start_skip();
        // An array given for a text, an integer or another kind that is not a list is a type
        // error.
        if (m_fields[static_cast<size_t>(field)].kind != FieldKind::OptTextList)
            return container_as_value("array");
        m_list.clear();
        // The field is remembered because the list is stored only when its closing bracket
        // arrives.
        m_list_field = field;
        m_depth = 3;
        return true;
    }

    bool end_array() override
    {
        if (m_skip_depth > 0) {
            finish_skipped_container();
            return true;
        }
        if (m_depth == 3) {
            // The depth returns to the record before the list is stored, so the next event is read
            // as a record member.
            m_depth = 2;
            store(m_list_field, Value(std::move(m_list)));
            m_list = {};
            return true;
        }
        if (m_depth == 2) {
            // Positional records have no optional tail: with four fields, three values are an
            // error even if the fourth field accepts null.
            if (m_position != m_fields.size())
                return fail("elemento " + std::to_string(m_index) + " tem " + std::to_string(m_position) + " valores, esperados "
                    + std::to_string(m_fields.size()));
            return end_record();
        }
        // Only the top-level array can close at this depth, so the list is complete.
        m_depth = 0;
        m_done = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        std::string text = ex.what();
        // Drop the reader's internal tag ("[json.exception.parse_error.101] ").
        if (auto end = text.find("] "); text.starts_with("[json.exception.") && end != std::string::npos)
            text.erase(0, end + 2);
        return fail(text);
    }

    bool complete() const { return m_done; }

private:
    enum class Shape { Object, Positional };
    enum class Scalar { Null, Integer, OutOfRange, Float, Text, Other };

    bool fail(std::string text)
    {
        // The first text wins, since it names the cause. The result is false so that handlers can
        // return it directly and stop the parser.
        if (error.empty())
            error = std::move(text);
        return false;
    }

    void begin_record(Shape shape)
    {
        m_shape = shape;
        m_depth = 2;
        m_position = 0;
        m_current_field = -1;
        // Each field starts as monostate, the form in which null and absent values are delivered.
        m_record.assign(m_fields.size(), Value {});
        m_seen.assign(m_fields.size(), false);
    }

    bool end_record()
    {
        m_depth = 1;
        // The record is moved out, so the callback owns its strings. m_record is given a fresh
        // value afterwards and sized again by the next begin_record.
        m_on_record(std::move(m_record));
        m_record = {};
        // Messages count elements from zero, so a fault in the third record names "elemento 2".
        ++m_index;
        return true;
    }

    // The field the next value belongs to, or -1 for an unknown member.
    int target_field()
    {
        if (m_shape == Shape::Object) {
            if (m_skip_next_value)
                return -1;
            return m_current_field;
        }
        // The value -2 marks a positional record that is already full. It also keeps the position
        // from being used as an index past the last field.
        if (m_position >= m_fields.size())
            return -2;
        return static_cast<int>(m_position);
    }

    bool start_skip()
    {
        // The flag covers just one value, which is this container; from here the depth counter
        // takes over.
        m_skip_next_value = false;
        m_skip_depth = 1;
        return true;
    }

    void finish_skipped_container()
    {
        // For an unknown member holding {"a":[1]} the counter runs 1, 2, 1, 0, and at zero normal
        // reading resumes.
        if (--m_skip_depth == 0)
            m_skip_next_value = false;
    }

    bool too_many_values()
    {
        return fail("elemento " + std::to_string(m_index) + " tem mais de " + std::to_string(m_fields.size()) + " valores");
    }

    bool container_as_value(const char* what)
    {
        int field = target_field();
        // List items have no field of their own, so the message names the list's field. This comes
        // before the other checks because target_field does not describe a list item.
        if (m_depth == 3)
            return fail("lista do membro \"" + std::string(m_fields[static_cast<size_t>(m_list_field)].name) + "\" no elemento "
                + std::to_string(m_index) + " contém um " + what + ", esperado texto");
        if (field == -2)
            return too_many_values();
        // An object under an unknown member is skipped whole, whatever it holds.
        if (field == -1)
            return start_skip();
        return wrong_type(field, what);
    }

    bool wrong_type(int field, const char* found)
    {
        // The index is used unchecked, so callers must have dealt with the negative results of
        // target_field first.
        const auto& descriptor = m_fields[static_cast<size_t>(field)];
        const char* expected = descriptor.kind == FieldKind::Text ? "texto"
            : descriptor.kind == FieldKind::OptInt64             ? "inteiro de 64 bits ou null"
            : descriptor.kind == FieldKind::OptText              ? "texto ou null"
                                                           : "lista de textos ou null";
        return fail("membro \"" + std::string(descriptor.name) + "\" do elemento " + std::to_string(m_index) + ": tipo inválido ("
            + found + "), esperado " + expected);
    }

    void store(int field, Value value)
    {
        m_record[static_cast<size_t>(field)] = std::move(value);
        // A null marks the field as seen too, so a member given as null and then again with a text
        // is still a repeat.
        m_seen[static_cast<size_t>(field)] = true;
        // Objects find their field by key, so only positional records advance.
        if (m_shape == Shape::Positional)
            ++m_position;
    }

    bool scalar(Scalar kind, string_t* text, int64_t integer)
    {
        if (m_skip_depth > 0)
            return true;
        // A body that is just a number or a text, such as 5, ends here.
        if (m_depth == 0)
            return fail("esperado um array de registros no nível superior");
        if (m_depth == 1)
            return fail("elemento " + std::to_string(m_index) + " não é objeto nem array");
        // Items of a text list must be texts; even null is refused, although the list as a whole
        // may be null.
        if (m_depth == 3) {
            if (kind != Scalar::Text)
                return fail("lista do membro \"" + std::string(m_fields[static_cast<size_t>(m_list_field)].name) + "\" no elemento "
                    + std::to_string(m_index) + " contém um valor que não é texto");
            m_list.push_back(std::move(*text));
            return true;
        }
        int field = target_field();
        if (field == -2)
            return too_many_values();
        if (field == -1) {
            // The unknown member's value was this scalar, so the next one must be read normally
            // again.
            m_skip_next_value = false;
            return true;
        }
        const char* found = kind == Scalar::Null ? "null"
            : kind == Scalar::Integer            ? "inteiro"
            : kind == Scalar::OutOfRange         ? "inteiro fora do intervalo de 64 bits"
            : kind == Scalar::Float              ? "número com fração"
            : kind == Scalar::Text               ? "texto"
                                                 : "booleano";
        switch (m_fields[static_cast<size_t>(field)].kind) {
        case FieldKind::Text:
            // A required text refuses null here, and end_object refuses its absence.
            if (kind != Scalar::Text)
                return wrong_type(field, found);
            store(field, Value(std::move(*text)));
            return true;
        case FieldKind::OptText:
            if (kind == Scalar::Null) {
                store(field, Value {});
                return true;
            }
            if (kind != Scalar::Text)
                return wrong_type(field, found);
            store(field, Value(std::move(*text)));
            return true;
        case FieldKind::OptInt64:
            if (kind == Scalar::Null) {
                store(field, Value {});
                return true;
            }
            // The test is on how the number was written: 3 is accepted, while 3.0 arrives as Float
            // and is refused.
            if (kind != Scalar::Integer)
                return wrong_type(field, found);
            store(field, Value(integer));
            return true;
        case FieldKind::OptTextList:
            // A real list comes in through start_array, so null is the only scalar accepted here.
            if (kind == Scalar::Null) {
                store(field, Value {});
                return true;
            }
            return wrong_type(field, found);
        }
        return true;
    }

    std::span<const FieldSpec> m_fields;
    const std::function<void(Record&&)>& m_on_record;
    int m_depth { 0 };
    bool m_done { false };
    Shape m_shape { Shape::Object };
    size_t m_index { 0 };
    size_t m_position { 0 };
    int m_current_field { -1 };
    bool m_skip_next_value { false };
    int m_skip_depth { 0 };
    Record m_record;
    // Kept apart from m_record because an empty value there could mean either null or not yet
    // given.
    std::vector<bool> m_seen;
    std::vector<std::string> m_list;
    int m_list_field { -1 };
};

}

VoidResult read_records(std::string_view body, std::span<const FieldSpec> fields, const std::function<void(Record&&)>& on_record)
{
    // The JSON reader takes a U+0000 byte for the end of the text, so whatever
    // followed one would be ignored; JSON never holds a raw one.
    if (auto nul = body.find('\0'); nul != std::string_view::npos)
        return make_error("corpo JSON inválido: caractere nulo (U+0000) na posição " + std::to_string(nul));
    Reader reader(fields, on_record);
    // The final argument makes the parser read to the end of the text, so "[] x" fails instead of
    // passing as an empty list.
    bool ok = json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json, true);
    // The generic text is used only when the parse failed without an event having recorded a
    // reason.
    if (!ok || !reader.complete())
        return make_error(reader.error.empty() ? std::string("corpo JSON inválido") : reader.error);
    return {};
}

}
