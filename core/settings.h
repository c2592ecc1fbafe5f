// The settings of the profile, each named by its keyword.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

using opt_text = std::optional<std::string>;   // "none" is no value

#define KESTREL_VERSION "2.01"

// Demonstration mode: the profile's sample areas, no setup needed.
extern bool demo_mode;

// The program's own files: the profile, and the help text beside it.
extern std::string profile_path;
extern std::string help_path;

extern opt_text AREACTL;
extern std::string RELATIVE_PATH;
extern opt_text ARCHIVER, ARCHIVER_EXT, EDITOR, BROWSER, PICVIEWER, PICVIEWER_EXT;
extern opt_text GIF_TO_JPG, JPG_TO_GIF, GIF_COMPRESS;
extern opt_text FN_PKUNZIP, FN_ARJ, FN_LHARC;
// The unpacker of every other extension of ARCHIVER_EXT (7z, RAR, tar ...),
// given the arguments of FN_PKUNZIP; unset, those archives are passed over.
extern opt_text FN_ARCHIVE;
extern int16_t DESC_FORMAT;
// Seconds one archive's unpacking may take (1 to 3600).
extern int16_t UNPACK_TIME_LIMIT;
// What a FILE_ID.DIZ import replaces: every description (DIZ_ALL), or only
// an empty one or a tosser's placeholder (DIZ_EMPTY), so that descriptions
// edited by hand survive a nightly run.
enum { DIZ_ALL = 0, DIZ_EMPTY = 1 };
extern int DIZ_REPLACE;
extern uint8_t COL_ACTIVE, COL_INACTIVE, COL_BACKGROUND, COL_POPUP_FORE, COL_POPUP_BACK, COL_POPUP_REV;
extern int16_t MAX_FILESBBS_LINE;
extern bool EQUATE_SIMILAR_EXT, JPG_RECOMPRESS, BACKUP_FILESBBS, CONFIRM_ERASE, TOUCH_ON_MOVE;
extern char QUALITY_FILE;               // 0 when there is none
extern int SORT_ORDER;                  // sort_name, sort_ext, sort_date or sort_size
extern int SWAP_MODE;                   // 0 NOSWAP, 1 DISK, 2 XMS
extern int CHARSET;                     // CHARSET_AUTO, CHARSET_CP437 or CHARSET_UTF8
// Host names that are no 8.3 names listed as long names (the OS/2 build;
// the DOS build reads the keyword and stays 8.3).
extern bool LONG_NAMES;
// Days the board's history keeps a run's record (0: no history), and
// whether the profile named it (a change that cannot be recorded is then
// not made).
extern int HISTORY_DAYS;
extern bool HISTORY_DAYS_GIVEN;
extern std::string JUNK_FILEAREA;
extern opt_text FN_JUNK_LOG, FN_UL_LOG, FILEIDEX_FN_HEADER;
// The board's name, in the titles of klist's pages and feeds.
extern opt_text BOARD_NAME;
extern opt_text user_func_cmd[10];
extern std::string user_func_label[10];  // 40 characters when the profile gave one
extern opt_text index_groups[10];        // 1 to 9
extern int max_desc_len;

// The listing's orders; SORT_ORDER names one of the first four.
enum { sort_name = 0, sort_ext = 1, sort_date = 2, sort_size = 3, sort_quality = 4, sort_filesbbs = 5 };
enum { SWAP_NOSWAP = 0, SWAP_DISK = 1, SWAP_XMS = 2 };
// How the encoding of each FILES.BBS is found: from its bytes, or one for all.
enum { CHARSET_AUTO = 0, CHARSET_CP437 = 1, CHARSET_UTF8 = 2 };

// Colour defaults (set before the profile is read).
void settings_colour_defaults();
// Every other default.
void settings_defaults();
