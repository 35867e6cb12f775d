/*
 * Gives each command a fixed integer that its senders and its receiver share. The constants are
 * plain ints, so nothing but the value tells two commands apart: a value used twice would send
 * both to the same place, or fail to compile as two case labels of one switch. All values here are
 * distinct, and a new one must stay so across the three groups. Being inline, the constants can be
 * included in many source files and remain one entity each.
 */
#pragma once

// Command ids of the ribbon and of the frame's other commands. The ribbon (resources/ribbon.xml)
// and the remote-control pipe both reach CMainFrame through these ids.

// Category "PC-Lumetra"
inline constexpr int ID_RIBBON_CONNECTION = 32825;
// The order follows the grouping and not the numbers, 32772 standing next to 32824 here, so a
// neighbour's value plus one may well be taken.
inline constexpr int ID_RIBBON_CAPTURE = 32772;
inline constexpr int ID_RIBBON_SUBTRACT_BG = 32824;
inline constexpr int ID_RIBBON_CAPTURE_BG = 32921;
inline constexpr int ID_RIBBON_LOAD_BG = 32922;
inline constexpr int ID_RIBBON_SAVE_BG = 32923;
inline constexpr int ID_RIBBON_TOGGLE_BG = 32882;
inline constexpr int ID_RIBBON_AUTO_EXPOSURE = 32925;
inline constexpr int ID_RIBBON_MAN = 32961;
inline constexpr int ID_RIBBON_EXPOSURE_SLIDER = 32962;
inline constexpr int ID_RIBBON_VIDEO_TRIGGER = 32975;
inline constexpr int ID_RIBBON_VT = 32974;
inline constexpr int ID_EDIT_IMG_INDEX = 32849;
inline constexpr int ID_RIBBON_PREVIOUS_IMAGE = 32798;
inline constexpr int ID_RIBBON_NEXT_IMAGE = 32800;
inline constexpr int ID_RIBBON_CLEAR_BUFFER = 32848;
inline constexpr int ID_RIBBON_ANIMATE = 32854;
inline constexpr int ID_EDIT_IMG_SIZE = 32853;
inline constexpr int ID_RIBBON_FILTERS = 32881;
inline constexpr int ID_BUTTON_FILTER = 32855;
inline constexpr int ID_BUTTON_SPECKLE_FILTER = 32883;
inline constexpr int ID_BUTTON_IR = 32914;
inline constexpr int ID_BUTTON_NORMALIZE = 32856;
inline constexpr int ID_BUTTON_TRIGGER = 32857;
inline constexpr int ID_RIBBON_OPEN_FILE = 32822;
inline constexpr int ID_RIBBON_SAVE_QUICK = 32932;
inline constexpr int ID_RIBBON_SAVE_CURRENT = 32850;
inline constexpr int ID_RIBBON_SAVE_ALL = 32852;
inline constexpr int ID_BUTTON_START_ACQUISITION = 32884;
inline constexpr int ID_RIBBON_PRINT_REPORT = 32872;
inline constexpr int ID_RIBBON_CUSTOM_REPORT = 32930;
// Load is 32928 and save is 32927, against the order of the lines; swapping the two would make a
// load overwrite what it should read.
inline constexpr int ID_RIBBON_LOAD_SETTINGS = 32928;
inline constexpr int ID_RIBBON_SAVE_SETTINGS = 32927;
inline constexpr int ID_RIBBON_DEFAULT_SETTINGS = 32929;
inline constexpr int ID_RIBBON_STARTUP_SETTINGS = 32977;
inline constexpr int ID_RIBBON_PIPELINE_ON_STARTUP = 32978;
inline constexpr int ID_RIBBON_AUTO_CONNECT = 32979;
// The highest of the 32xxx values in this header.
inline constexpr int ID_RIBBON_MINIMIZE = 32980;

// Category "Advanced"
inline constexpr int ID_BUTTON_SHOW_HIDE_OPTIONS = 32888;
inline constexpr int ID_BUTTON_DIVERGENCE = 32875;
inline constexpr int ID_BUTTON_RELATIVE = 32887;
inline constexpr int ID_BUTTON_CL_CALIBRATION = 32892;
inline constexpr int ID_BUTTON_FIXED_CROSSHAIR = 32913;
inline constexpr int ID_BUTTON_PIPELINE = 32947;
inline constexpr int ID_BUTTON_2D_HD = 32933;
inline constexpr int ID_BUTTON_M2_TOOLS = 32934;
inline constexpr int ID_BUTTON_M2_ADVANCED = 32959;
// Differs from ID_EDIT_IMG_INDEX, 32849, in a single digit, so the two are easily mistaken for
// each other.
inline constexpr int ID_EDIT_IMG_INDEX_M2 = 32949;
inline constexpr int ID_BUTTON_M2_PREVIOUS = 32950;
inline constexpr int ID_BUTTON_M2_NEXT = 32951;
inline constexpr int ID_BUTTON_M2_CLEAR = 32952;
inline constexpr int ID_EDIT_IMG_SIZE_M2 = 32954;
inline constexpr int ID_BUTTON_M2_OPEN_FILE = 32963;
inline constexpr int ID_BUTTON_M2_EXPORT = 32964;
inline constexpr int ID_BUTTON_M2_SAVE = 32965;
inline constexpr int ID_BUTTON_M2_REPORT = 32966;
inline constexpr int ID_BUTTON_CAPTION = 32860;
inline constexpr int ID_BUTTON_HELP = 32799;
inline constexpr int ID_BUTTON_CONTACT_SUPPORT = 32936;
inline constexpr int ID_BUTTON_UPDATE = 32973;
inline constexpr int ID_RIBBON_ABOUT = 32797;

// Commands without a ribbon element
inline constexpr int ID_PRINT_REPORT_INFO = 32931;
// These ids share the number range of the ribbon's: 32935 below lies between ID_BUTTON_M2_TOOLS,
// 32934, and ID_BUTTON_CONTACT_SUPPORT, 32936.
inline constexpr int ID_BUTTON_TURBO = 32919;
inline constexpr int ID_BUTTON_M2_CORRECTION = 32935;
inline constexpr int ID_SHOW_ALL_OPTIONS = 32889;
inline constexpr int ID_HIDE_ALL_OPTIONS = 32890;
inline constexpr int ID_M2_MODE = 32873;
inline constexpr int ID_M2_SAVE_LENS_DIAMETER = 32874;
inline constexpr int ID_M2_REAL_TIME = 32894;
inline constexpr int ID_M2_STAGE_CALIBRATION = 32895;
inline constexpr int ID_M2_CALIBRATION_AT_LENS = 32903;
inline constexpr int ID_M2_SHOW_SAVED = 32897;
inline constexpr int ID_M2_SEND_DIAMETER = 32896;
inline constexpr int ID_MULTI_CAM = 32942;
inline constexpr int ID_MULTI_CAM_MASTER = 32943;
inline constexpr int ID_MULTI_CAM_SLAVE = 32944;
inline constexpr int ID_SHARED_MEMORY = 32946;
// This pair fills the gap between ID_BUTTON_START_ACQUISITION, 32884, and ID_BUTTON_RELATIVE,
// 32887; no value is left for a third beside them.
inline constexpr int ID_CHOICE_ONE = 32885;
inline constexpr int ID_CHOICE_TWO = 32886;
// In hexadecimal 57607 to 57609 are 0xE107 to 0xE109, well apart from the 32xxx block.
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_DIRECT = 57608;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_PREVIEW_CLOSE = 0xE300;
// No other constant in this header has a value from 205 to 219, so that span should stay free of
// new ids.
inline constexpr int ID_VIEW_APPLOOK_FIRST = 205;
inline constexpr int ID_VIEW_APPLOOK_LAST = 219;
