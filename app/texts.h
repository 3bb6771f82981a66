#pragma once

// Every text the user sees, as GBK bytes (code page 936). Each literal carries its readable form in
// the comment beside it; texts_test checks the two against each other. New literals come from
// tools/gbk_literal.py.

#include <string_view>

namespace app::texts {

// Shared.
inline constexpr std::string_view kErrorTitle =  // "错误"
    "\xB4\xED\xCE\xF3";
inline constexpr std::string_view kFatalCodePrefix =  // "错误代码: "
    "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB: ";
inline constexpr std::string_view kFatalIndexOutOfRange =  // "数组下标超出范围"
    "\xCA\xFD\xD7\xE9\xCF\xC2\xB1\xEA\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7";
inline constexpr std::string_view kFatalOutOfMemory =  // "内存不足"
    "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";
inline constexpr std::string_view kFatalNoMainWindow =  // "无法创建主窗口"
    "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xD6\xF7\xB4\xB0\xBF\xDA";

// The main window, its list and its menu.
inline constexpr std::string_view kMainWindowTitle =  // "Quillmere[右击]"
    "Quillmere[\xD3\xD2\xBB\xF7]";
inline constexpr std::string_view kRegionListName =  // "超级列表框1"
    "\xB3\xAC\xBC\xB6\xC1\xD0\xB1\xED\xBF\xF2"
    "1";
inline constexpr std::string_view kColumnCode =  // "区域代码"
    "\xC7\xF8\xD3\xF2\xB4\xFA\xC2\xEB";
inline constexpr std::string_view kColumnLocation =  // "地理位置"
    "\xB5\xD8\xC0\xED\xCE\xBB\xD6\xC3";
inline constexpr std::string_view kColumnHost =  // "域名"
    "\xD3\xF2\xC3\xFB";
inline constexpr std::string_view kMenuTop =  // "menu"
    "menu";
inline constexpr std::string_view kMenuLock =  // "锁定匹配区域"
    "\xCB\xF8\xB6\xA8\xC6\xA5\xC5\xE4\xC7\xF8\xD3\xF2";
inline constexpr std::string_view kMenuLatencyTest =  // "测试延迟及丢包率"
    "\xB2\xE2\xCA\xD4\xD1\xD3\xB3\xD9\xBC\xB0\xB6\xAA\xB0\xFC\xC2\xCA";
inline constexpr std::string_view kMenuAbout =  // "关于"
    "\xB9\xD8\xD3\xDA";
inline constexpr std::string_view kLockCaptionPrefix =  // "锁定匹配区域为 : "
    "\xCB\xF8\xB6\xA8\xC6\xA5\xC5\xE4\xC7\xF8\xD3\xF2\xCE\xAA : ";
inline constexpr std::string_view kLoopbackRefusal =  // "Are you kidding?"
    "Are you kidding?";
inline constexpr std::string_view kLoopbackRefusalTitle =  // "???"
    "???";

// The region lock.
inline constexpr std::string_view kLockSuccessTitle =  // "成功"
    "\xB3\xC9\xB9\xA6";
inline constexpr std::string_view kLockSuccessHead =  // "GUID为"
    "GUID\xCE\xAA";
inline constexpr std::string_view kLockSuccessMiddle =  // "的用户\r\n\r\n已将匹配区域锁定为: "
    "\xB5\xC4\xD3\xC3\xBB\xA7\r\n\r\n\xD2\xD1\xBD\xAB\xC6\xA5\xC5\xE4\xC7\xF8\xD3\xF2\xCB\xF8\xB6"
    "\xA8\xCE\xAA: ";
inline constexpr std::string_view kLockFailure =  // "更改配置文件失败"
    "\xB8\xFC\xB8\xC4\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";

// The latency window.
inline constexpr std::string_view kLatencyWindowTitle =  // "R6S服务器UDP延迟测试"
    "R6S\xB7\xFE\xCE\xF1\xC6\xF7UDP\xD1\xD3\xB3\xD9\xB2\xE2\xCA\xD4";
inline constexpr std::string_view kTimerName =  // "时钟1"
    "\xCA\xB1\xD6\xD3"
    "1";
inline constexpr std::string_view kDatagramName =  // "数据报1"
    "\xCA\xFD\xBE\xDD\xB1\xA8"
    "1";
inline constexpr std::string_view kEditName =  // "编辑框1"
    "\xB1\xE0\xBC\xAD\xBF\xF2"
    "1";
inline constexpr std::string_view kLatencyLineHead =  // "本机到 "
    "\xB1\xBE\xBB\xFA\xB5\xBD ";
inline constexpr std::string_view kLatencyLineMiddle =  // " 的UDP延迟: "
    " \xB5\xC4UDP\xD1\xD3\xB3\xD9: ";
inline constexpr std::string_view kSummaryHead =  // "\r\nUDP延迟测试结束.发送"
    "\r\nUDP\xD1\xD3\xB3\xD9\xB2\xE2\xCA\xD4\xBD\xE1\xCA\xF8.\xB7\xA2\xCB\xCD";
inline constexpr std::string_view kSummaryMiddle =  // "次,成功接收"
    "\xB4\xCE,\xB3\xC9\xB9\xA6\xBD\xD3\xCA\xD5";
inline constexpr std::string_view kSummaryTail =  // "次\r\n\r\n由于R6S服务器众多,该数据仅供参考"
    "\xB4\xCE\r\n\r\n\xD3\xC9\xD3\xDAR6S\xB7\xFE\xCE\xF1\xC6\xF7\xD6\xDA\xB6\xE0,"
    "\xB8\xC3\xCA\xFD\xBE\xDD\xBD\xF6\xB9\xA9\xB2\xCE\xBF\xBC";

}  // namespace app::texts
