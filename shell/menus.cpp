// The pull-down menus.
#include "shell/menus.h"
#include "core/text.h"

#include <cstring>
#include <string>
#include <vector>

#include "ops/actions.h"
#include "platform/console.h"
#include "platform/keymap.h"
#include "shell/mainloop.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"

namespace {

// The menus: each title (no action), its items with their actions, and an
// empty text that ends the menu; an empty title ends the table.
struct menu_entry {
    // Empty at an end, never null: build_menus finds the ends by testing the first character.
    const char* text;
    int action;
};

// The key names are text for the operator; the menus do not act on them. The User Function entries
// must stay in the order of user_func_label, and their actions count up from act_user_func_0. Of
// the two empty entries at the end, the first closes Misc and the second the table.
const menu_entry menu_table[] = {
    {"File", 0},
    {"Erase highlighted             <E>", act_erase_highlighted},
    {"Erase tagged              <CTL-E>", act_erase_tagged},
    {"Move/Rename highlighted       <V>", act_move_highlighted},
    {"Move tagged               <CTL-V>", act_move_tagged},
    {"Select new file area          <F>", act_select_area},
    {"Enter new directory           <N>", act_new_directory},
    {"Refresh directory             <R>", act_refresh},
    {"Touch (current file/date) <CTL-T>", act_touch},
    {"Display free diskspace    <ALT-\\>", act_disk_space},
    {"Shell to DOS              <CTL-D>", act_shell},
    {"Exit                      <ALT-X>", act_exit},
    {"", 0},
    {"View/Find", 0},
    {"View/Edit highlighted            <Enter>", act_view},
    {"Browse file highlighted      <ALT-Enter>", act_browse},
    {"Find a local file/description    <CTL-F>", act_find_local},
    {"Find a global file/description   <SHIFT-F>", act_find_global},
    {"", 0},
    {"Pict", 0},
    {"GIF -> JPG highlighted                    <J>", act_gif_to_jpg_highlighted},
    {"GIF -> JPG tagged                     <ALT-J>", act_gif_to_jpg_tagged},
    {"GIF -> Compressed GIF highlighted         <L>", act_gif_compress_highlighted},
    {"GIF -> Compressed GIF tagged          <ALT-L>", act_gif_compress_tagged},
    {"GIF -> JPG & GIF compressed highlighted   <B>", act_gif_to_both_highlighted},
    {"GIF -> JPG & GIF compressed tagged    <ALT-B>", act_gif_to_both_tagged},
    {"JPG -> GIF highlighted                    <G>", act_jpg_to_gif_highlighted},
    {"JPG -> GIF tagged                     <ALT-G>", act_jpg_to_gif_tagged},
    {"JPG -> GIF compressed highlighted         <H>", act_jpg_to_gif_compress_highlighted},
    {"JPG -> GIF compressed tagged          <ALT-H>", act_jpg_to_gif_compress_tagged},
    {"Auto GIF/JPG compress highlighted         <A>", act_auto_compress_highlighted},
    {"Auto GIF/JPG compress tagged          <ALT-A>", act_auto_compress_tagged},
    {"", 0},
    {"Desc", 0},
    {"Edit Description                           <CTL-Enter>", act_edit_description},
    {"Copy Description                               <ALT-C>", act_copy_description},
    {"Quality file (mark description) highlighted        <Q>", act_quality_highlighted},
    {"Quality file (mark description) tagged         <ALT-Q>", act_quality_tagged},
    {"Update picture size in desc. highlighted           <K>", act_picture_size_highlighted},
    {"Update picture size desc. tagged               <ALT-K>", act_picture_size_tagged},
    {"Get description from FILE_ID.DIZ highlighted       <D>", act_file_id_highlighted},
    {"Get description from FILE_ID.DIZ tagged        <ALT-D>", act_file_id_tagged},
    {"Inherit all files in dir. but not in FILES.BBS <ALT-I>", act_inherit},
    {"Dis-inherit a file and remove from FILES.BBS <SHIFT-I>", act_disinherit},
    {"Mixed case file description highlighted            <M>", act_mixed_case_highlighted},
    {"Mixed case file description tagged             <ALT-M>", act_mixed_case_tagged},
    {"Find bogus descriptions global               <SHIFT-B>", act_bogus_global},
    {"Find bogus descriptions local                  <CTL-B>", act_bogus_local},
    {"Sort FILES.BBS                                 <ALT-S>", act_sort_filesbbs},
    {"", 0},
    {"Tags", 0},
    {"Tag all entries     <ALT-T>", act_tag_all},
    {"Untag all entries   <ALT-U>", act_untag_all},
    {"Tag till bottom of list    ", act_tag_to_bottom},
    {"", 0},
    {"User", 0},
    {"User Function 0                          <ALT-0>", act_user_func_0},
    {"User Function 1                          <ALT-1>", act_user_func_0 + 1},
    {"User Function 2                          <ALT-2>", act_user_func_0 + 2},
    {"User Function 3                          <ALT-3>", act_user_func_0 + 3},
    {"User Function 4                          <ALT-4>", act_user_func_0 + 4},
    {"User Function 5                          <ALT-5>", act_user_func_0 + 5},
    {"User Function 6                          <ALT-6>", act_user_func_0 + 6},
    {"User Function 7                          <ALT-7>", act_user_func_0 + 7},
    {"User Function 8                          <ALT-8>", act_user_func_0 + 8},
    {"User Function 9                          <ALT-9>", act_user_func_9},
    {"", 0},
    {"Misc", 0},
    {"Help for KESTREL                      <F1>", act_help},
    {"Sort File Directory                    <S>", act_sort_directory},
    {"Count files in all fileareas     <SHIFT-C>", act_count_files},
    {"Fuzzy search for duplicate files <SHIFT-D>", act_find_duplicates},
    {"Who Uploaded a File                    <W>", act_who_uploaded},
    {"History of changes to FILES.BBS           ", act_history},
    {"", 0},
    {"", 0},
};

struct menu_item {
    // One byte, and 0 is what pull_down returns for Esc, so an item's action must lie between 1
    // and 255.
    unsigned char code;
    std::string text;
};

struct menu_title {
    std::string text;
    // Counted from 0 in the bar's 80 cells, where cell 0 is screen column 1. The pull-down gets
    // the same number as its column.
    int position;
    std::vector<menu_item> items;
};

// Empty until the first build. run_menus and pull_down index into it, so it must not be rebuilt
// while a menu is open.
std::vector<menu_title> titles;

// Builds the whole top row and writes it at once. Cells beyond column 80 are left out, and a
// selected value that is no index highlights nothing.
void draw_bar(int selected) {
    con_cell cells[80];
    for (auto& c : cells) c = con_cell{' ', attr_popup};
    for (size_t t = 0; t < titles.size(); ++t)
        for (size_t i = 0; i < titles[t].text.size(); ++i) {
            int col = titles[t].position + int(i);
            if (col >= 0 && col < 80)
                cells[col] = con_cell{static_cast<uint8_t>(titles[t].text[i]),
                                      int(t) == selected ? attr_popup_rev : attr_popup};
        }
    con_puttext(1, 1, 80, 1, cells);
}

// One pull-down; the chosen code, 0 for Esc, or -1/-2 to move left/right.
int pull_down(int t) {
    // One line for each item in table order, so sel, the row of the list, is also the item's
    // index.
    std::string text;
    for (size_t i = 0; i < titles[size_t(t)].items.size(); ++i) {
        if (i) text += "\n";
        text += titles[size_t(t)].items[i].text;
    }
    int n = int(titles[size_t(t)].items.size()), sel = 0;
    // Opens the box; the loop only redraws it with the new sel, and every way out breaks to the
    // one MB_CLOSE below.
    msg_box(text, "", MB_LIST, sel, titles[size_t(t)].position, 2);
    int result = 0;
    for (;;) {
        msg_box(text, "", MB_LIST_REDRAW, sel, titles[size_t(t)].position, 2);
        int key = con_getkey();
        if (key == KEY_BIOS_ENTER) {
            result = titles[size_t(t)].items[size_t(sel)].code;
            break;
        }
        if (key == KEY_BIOS_ESC) break;
        if (key == KEY_BIOS_UP && sel > 0) --sel;
        if (key == KEY_BIOS_DOWN && sel < n - 1) ++sel;
        if (key == KEY_BIOS_LEFT) {
            // Negative, so it cannot be mistaken for an item's code, which is unsigned.
            result = -1;
            break;
        }
        if (key == KEY_BIOS_RIGHT) {
            result = -2;
            break;
        }
    }
    msg_box("", "", MB_CLOSE);
    return result;
}

}  // namespace

// Turns menu_table into titles: the outer loop takes a title, the inner one its items up to the
// empty entry. As it clears the list first, it may be called again after the labels have changed.
void build_menus() {
    titles.clear();
    int position = 1;
    size_t i = 0, user_item = 0;
    while (menu_table[i].text[0]) {
        menu_title t{menu_table[i].text, position, {}};
        ++i;
        for (; menu_table[i].text[0]; ++i) {
            std::string item = menu_table[i].text;
            // The profile's user-function labels take the first 40 characters.
            if (t.text == "User" && user_item < 10) {
                // The label replaces the first 40 characters whatever its own length, so it must
                // be 40 long for the key name to keep its column. An empty label leaves the
                // table's text.
                if (!user_func_label[user_item].empty()) item.replace(0, 40, user_func_label[user_item]);
                // Counts items with an empty label too, so item 3 still gets label 3.
                ++user_item;
            }
            t.items.push_back(menu_item{static_cast<unsigned char>(menu_table[i].action), item});
        }
        ++i;  // the empty string that ends the menu
        // Five blank cells between titles: File starts at 1, View/Find at 1 + 4 + 5 = 10, Pict at
        // 10 + 9 + 5 = 24.
        position += int(t.text.size()) + 5;
        titles.push_back(std::move(t));
    }
}

// Returns the chosen action, or 0 when left by Esc, and leaves running it to the caller. Only the
// bar's row is saved here; pull_down closes its own box. Esc in a pull-down ends the menus as a
// whole and does not go back to the bar.
int run_menus() {
    if (titles.empty()) build_menus();
    con_cell saved[80];
    con_gettext(1, 1, 80, 1, saved);
    int selected = 0, result = 0, count = int(titles.size());
    bool reopen = false;
    for (;;) {
        draw_bar(selected);
        // Set after Left or Right in a pull-down, so the neighbouring menu drops at once, without
        // waiting for a key.
        bool open = reopen;
        reopen = false;
        if (!open) {
            int key = con_getkey();
            int upper = ascii_upper(key);
            if (key == KEY_BIOS_ESC) break;
            // Adding count - 1 steps left without a negative remainder: with 7 titles, 0 goes to
            // (0 + 6) % 7 = 6.
            if (key == KEY_BIOS_LEFT) selected = (selected + count - 1) % count;
            else if (key == KEY_BIOS_RIGHT) selected = (selected + 1) % count;
            else if (key == KEY_BIOS_ENTER || key == KEY_BIOS_DOWN) open = true;
            else if (upper >= 'A' && upper <= 'Z') {
                // The first title with the letter wins, so titles need different first letters, as
                // F, V, P, D, T, U and M are.
                for (int t = 0; t < count; ++t)
                    if (titles[size_t(t)].text[0] == upper) {
                        selected = t;
                        open = true;
                        break;
                    }
            }
        }
        if (!open) continue;
        // The key may have changed selected since the bar was drawn.
        draw_bar(selected);
        int r = pull_down(selected);
        if (r == -1 || r == -2) {
            selected = (selected + (r == -1 ? count - 1 : 1)) % count;
            reopen = true;
            continue;
        }
        result = r;
        break;
    }
    con_puttext(1, 1, 80, 1, saved);
    return result;
}
