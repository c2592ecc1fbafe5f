// The pull-down menus.
#include "shell/menus.h"
#include "core/text.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keymap.h"
#include "shell/mainloop.h"
#include "ui/window.h"
#include "core/settings.h"
#include "ui/screen.h"

namespace {

// The menu text table: each menu's title, its items and an empty string;
// an empty title ends the table.  The codes run parallel (0 for titles).
const char* const menu_text[] = {
    "File",
    "Erase highlighted             <E>", "Erase tagged              <CTL-E>", "Move/Rename highlighted       <V>",
    "Move tagged               <CTL-V>", "Select new file area          <F>", "Enter new directory           <N>",
    "Refresh directory             <R>", "Touch (current file/date) <CTL-T>", "Display free diskspace    <ALT-\\>",
    "Shell to DOS              <CTL-D>", "Exit                      <ALT-X>", "",
    "View/Find",
    "View/Edit highlighted            <Enter>", "Browse file highlighted      <ALT-Enter>",
    "Find a local file/description    <CTL-F>", "Find a global file/description   <SHIFT-F>", "",
    "Pict",
    "GIF -> JPG highlighted                    <J>", "GIF -> JPG tagged                     <ALT-J>",
    "GIF -> Compressed GIF highlighted         <L>", "GIF -> Compressed GIF tagged          <ALT-L>",
    "GIF -> JPG & GIF compressed highlighted   <B>", "GIF -> JPG & GIF compressed tagged    <ALT-B>",
    "JPG -> GIF highlighted                    <G>", "JPG -> GIF tagged                     <ALT-G>",
    "JPG -> GIF compressed highlighted         <H>", "JPG -> GIF compressed tagged          <ALT-H>",
    "Auto GIF/JPG compress highlighted         <A>", "Auto GIF/JPG compress tagged          <ALT-A>", "",
    "Desc",
    "Edit Description                           <CTL-Enter>", "Copy Description                               <ALT-C>",
    "Quality file (mark description) highlighted        <Q>", "Quality file (mark description) tagged         <ALT-Q>",
    "Update picture size in desc. highlighted           <K>", "Update picture size desc. tagged               <ALT-K>",
    "Get description from FILE_ID.DIZ highlighted       <D>", "Get description from FILE_ID.DIZ tagged        <ALT-D>",
    "Inherit all files in dir. but not in FILES.BBS <ALT-I>", "Dis-inherit a file and remove from FILES.BBS <SHIFT-I>",
    "Mixed case file description highlighted            <M>", "Mixed case file description tagged             <ALT-M>",
    "Find bogus descriptions global               <SHIFT-B>", "Find bogus descriptions local                  <CTL-B>",
    "Sort FILES.BBS                                 <ALT-S>", "",
    "Tags",
    "Tag all entries     <ALT-T>", "Untag all entries   <ALT-U>", "Tag till bottom of list    ", "",
    "User",
    "User Function 0                          <ALT-0>", "User Function 1                          <ALT-1>",
    "User Function 2                          <ALT-2>", "User Function 3                          <ALT-3>",
    "User Function 4                          <ALT-4>", "User Function 5                          <ALT-5>",
    "User Function 6                          <ALT-6>", "User Function 7                          <ALT-7>",
    "User Function 8                          <ALT-8>", "User Function 9                          <ALT-9>", "",
    "Misc",
    "Help for KESTREL                      <F1>", "Sort File Directory                    <S>",
    "Count files in all fileareas     <SHIFT-C>", "Fuzzy search for duplicate files <SHIFT-D>",
    "Who Uploaded a File                    <W>", "",
    "",
};

const unsigned char menu_code[] = {
    0,  3,  4,  5,  36, 8,  6,  40, 62, 7,  9,  37, 0,                            // File
    0,  38, 33, 12, 50, 0,                                                        // View/Find
    0,  46, 47, 58, 59, 51, 52, 48, 49, 55, 56, 44, 45, 0,                        // Pict
    0,  39, 10, 30, 31, 11, 13, 24, 25, 26, 27, 28, 29, 53, 54, 32, 0,            // Desc
    0,  42, 43, 35, 0,                                                            // Tags
    0,  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0,                                // User
    0,  41, 60, 61, 57, 34, 0,                                                    // Misc
    0,
};

struct menu_item {
    unsigned char code;
    std::string text;
};

struct menu_title {
    std::string text;
    int position;
    std::vector<menu_item> items;
};

std::vector<menu_title> titles;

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
    std::string text;
    for (size_t i = 0; i < titles[size_t(t)].items.size(); ++i) {
        if (i) text += "\n";
        text += titles[size_t(t)].items[i].text;
    }
    int n = int(titles[size_t(t)].items.size()), sel = 0;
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

void build_menus() {
    titles.clear();
    int position = 1;
    size_t i = 0, user_item = 0;
    while (menu_text[i][0]) {
        menu_title t{menu_text[i], position, {}};
        ++i;
        for (; menu_text[i][0]; ++i) {
            std::string item = menu_text[i];
            // The profile's user-function labels take the first 40 characters.
            if (t.text == "User" && user_item < 10) {
                if (!user_func_label[user_item].empty()) item.replace(0, 40, user_func_label[user_item]);
                ++user_item;
            }
            t.items.push_back(menu_item{menu_code[i], item});
        }
        ++i;  // the empty string that ends the menu
        position += int(t.text.size()) + 5;
        titles.push_back(std::move(t));
    }
}

int run_menus() {
    if (titles.empty()) build_menus();
    con_cell saved[80];
    con_gettext(1, 1, 80, 1, saved);
    int selected = 0, result = 0, count = int(titles.size());
    bool reopen = false;
    for (;;) {
        draw_bar(selected);
        bool open = reopen;
        reopen = false;
        if (!open) {
            int key = con_getkey();
            int upper = ascii_upper(key);
            if (key == KEY_BIOS_ESC) break;
            if (key == KEY_BIOS_LEFT) selected = (selected + count - 1) % count;
            else if (key == KEY_BIOS_RIGHT) selected = (selected + 1) % count;
            else if (key == KEY_BIOS_ENTER || key == KEY_BIOS_DOWN) open = true;
            else if (upper >= 'A' && upper <= 'Z') {
                for (int t = 0; t < count; ++t)
                    if (titles[size_t(t)].text[0] == upper) {
                        selected = t;
                        open = true;
                        break;
                    }
            }
        }
        if (!open) continue;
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
