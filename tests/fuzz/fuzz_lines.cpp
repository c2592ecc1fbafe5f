// Fuzz target: the FILES.BBS line reader on bytes in memory (no disk): the
// line ends, the Ctrl-Z and NUL rules, the checks and the cut, the lines
// that go on with a description, and a new entry's lead in the file's
// dialect.  The first byte chooses MAX_FILESBBS_LINE.
#include "fuzz_common.h"
#include "listing/filesbbs_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_fresh();
    MAX_FILESBBS_LINE = int16_t(26 + data[0] * 4);
    max_desc_len = MAX_FILESBBS_LINE - 13;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    con_script_on_empty([] { con_script_key('y'); });  // the long-line question
    try {
        size_t entries = 0, others = 0, bytes = 0;
        filesbbs_dialect dialect;
        parse_filesbbs_text(
            text, "C:\\FILES.BBS",
            [&](const std::string& name, const std::string& desc, const std::string& lead) {
                if (name.empty() || name.size() > 12 || desc.size() > size_t(max_desc_len)) std::abort();
                // Blanks only inside a quoted name, which its lead keeps whole.
                if (name.find_first_of(std::string("\t\0", 2)) != std::string::npos) std::abort();
                if (name.find(' ') != std::string::npos && (lead.empty() || lead[0] != '"')) std::abort();
                ++entries;
                bytes += name.size() + desc.size();
            },
            [&](const std::string& line) {
                if (line.find('\0') != std::string::npos || line.find('\n') != std::string::npos) std::abort();
                // A comment, header or continuation line, or white space alone.
                bool blank = line.find_first_not_of(" \t\v\f\r") == std::string::npos;
                if (!blank && is_entry_line(line)) std::abort();
                // A description's further line: its text is the line's own.
                std::string_view more;
                if (continuation_line(line, &more) &&
                    (more.data() < line.data() || more.data() + more.size() > line.data() + line.size()))
                    std::abort();
                ++others;
                bytes += line.size();
            },
            &dialect);
        // A new entry in the file's form reads back as that entry, with no text.
        std::string lead = new_entry_lead(dialect, "NEW.ZIP", 1234, 0x2A2E, 0x6DA0);
        entry_line e;
        if (!lead.empty() && (!parse_entry_line(lead, e) || e.name != "NEW.ZIP")) std::abort();
        // Nothing is made up: no more lines than line ends (and one last line).
        size_t ends = 1;
        for (char c : text) ends += c == '\n';
        if (entries + others > ends) std::abort();
    } catch (const program_ended& e) {
        fuzz_allowed_end(e.code);
    }
    con_script_on_empty(nullptr);
    return 0;
}
