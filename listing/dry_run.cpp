// Dry runs: the writer's changes shown, not made.
#include "listing/dry_run.h"

#include <cstdio>

#include "listing/filesbbs_read.h"
#include "listing/filesbbs_write.h"
#include "platform/charset.h"
#include "core/text_diff.h"

// Installs a pretending change witness whose callback turns a change into a unified diff of the
// text before and after, written to standard output. The charset is taken from the old text, or
// from the new when there was none, and returning true reports the change as taken.
void show_changes_instead(const std::string& label) {
    change_witness w;
    w.kind = WITNESS_PRETENDS;
    w.told = [label](const filesbbs_change& c, std::string&) {
        std::string after = source_text(c.after, 0);
        int cs = filesbbs_charset_of(c.before.empty() ? after : c.before);
        std::string diff = unified_diff(c.before, after, c.target, c.target + " (" + label + ")",
                                        [cs](std::string_view line) { return terminal_text(line, cs); });
        std::fwrite(diff.data(), 1, diff.size(), stdout);
        std::fflush(stdout);
        return true;
    };
    install_change_witness(w);
}
