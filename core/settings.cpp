// The settings of the profile.
#include "core/settings.h"

#include "platform/dosnames.h"

// Holds the program's settings as globals and gives them their defaults in two separate steps.
// settings_defaults leaves the colours, demo_mode and the two paths alone; the colours come from
// settings_colour_defaults. Both overwrite what is there, so a value read from the profile must be
// stored after them.
bool demo_mode = false;
std::string profile_path;
std::string help_path;

opt_text AREACTL;
std::string RELATIVE_PATH;
opt_text ARCHIVER, ARCHIVER_EXT, EDITOR, BROWSER, PICVIEWER, PICVIEWER_EXT;
opt_text GIF_TO_JPG, JPG_TO_GIF, GIF_COMPRESS;
opt_text FN_PKUNZIP, FN_ARJ, FN_LHARC, FN_ARCHIVE;
int16_t DESC_FORMAT;
int16_t UNPACK_TIME_LIMIT;
int DIZ_REPLACE;
uint8_t COL_ACTIVE, COL_INACTIVE, COL_BACKGROUND, COL_POPUP_FORE, COL_POPUP_BACK, COL_POPUP_REV;
int16_t MAX_FILESBBS_LINE;
bool EQUATE_SIMILAR_EXT, JPG_RECOMPRESS, BACKUP_FILESBBS, CONFIRM_ERASE, TOUCH_ON_MOVE;
int HISTORY_DAYS = 30;
bool HISTORY_DAYS_GIVEN = false;
char QUALITY_FILE;
int SORT_ORDER;
int CHARSET;
int SWAP_MODE;
bool LONG_NAMES;
std::string JUNK_FILEAREA;
opt_text FN_JUNK_LOG, FN_UL_LOG, FILEIDEX_FN_HEADER;
opt_text BOARD_NAME;
opt_text user_func_cmd[10];
std::string user_func_label[10];
opt_text index_groups[10];
int max_desc_len;

void settings_colour_defaults() {
    COL_ACTIVE = 15;
    COL_INACTIVE = 14;
    COL_BACKGROUND = 1;
    COL_POPUP_FORE = 0;
    COL_POPUP_BACK = 3;
    COL_POPUP_REV = 7;
}

void settings_defaults() {
    AREACTL.reset();
    RELATIVE_PATH.clear();
    // Reset leaves no value at all, which code can tell from an empty string.
    for (opt_text* t : {&ARCHIVER, &ARCHIVER_EXT, &EDITOR, &BROWSER, &PICVIEWER, &PICVIEWER_EXT, &GIF_TO_JPG,
                        &JPG_TO_GIF, &GIF_COMPRESS, &FN_PKUNZIP, &FN_ARJ, &FN_LHARC, &FN_ARCHIVE, &FN_JUNK_LOG, &FN_UL_LOG,
                        &FILEIDEX_FN_HEADER, &BOARD_NAME})
        t->reset();
    DESC_FORMAT = 0;
    UNPACK_TIME_LIMIT = 30;
    DIZ_REPLACE = DIZ_ALL;
    MAX_FILESBBS_LINE = 255;
    EQUATE_SIMILAR_EXT = false;
    JPG_RECOMPRESS = false;
    BACKUP_FILESBBS = true;
    HISTORY_DAYS = 30;
    HISTORY_DAYS_GIVEN = false;
    CONFIRM_ERASE = true;
    QUALITY_FILE = '*';
    TOUCH_ON_MOVE = false;
    SORT_ORDER = sort_name;
    SWAP_MODE = SWAP_NOSWAP;
    CHARSET = CHARSET_AUTO;
    LONG_NAMES = false;
    // The platform layer is told too, so that it agrees with LONG_NAMES.
    dos_set_long_names(false);
    // is_junk_area compares this as text, so only an area numbered "-1" would match.
    JUNK_FILEAREA = "-1";
    for (int i = 0; i < 10; ++i) {
        user_func_cmd[i].reset();
        user_func_label[i].clear();
        index_groups[i].reset();
    }
    // Worked out after the line limit is set: 255 less 12 name columns and one blank leaves 242.
    max_desc_len = MAX_FILESBBS_LINE - 13;
}
