#pragma once

#include <string_view>

namespace regions {

// The data centres, one row each, rows separated by "\r\n" (none after the last): code, location
// and quality-of-service host, separated by "|". GBK bytes; the comments show the readable rows.
// Row 0 is the automatic choice; its loop-back host is never probed.
inline constexpr std::string_view RegionTable =
    // default | 自动 | 127.0.0.1
    "default|\xD7\xD4\xB6\xAF|"
    "127.0.0.1\r\n"
    // eus | 美国弗吉尼亚 | xblcxplatqos-eus-9-18-2-0.cloudapp.net
    "eus|\xC3\xC0\xB9\xFA\xB8\xA5\xBC\xAA\xC4\xE1\xD1\xC7|"
    "xblcxplatqos-eus-9-18-2-0.cloudapp.net\r\n"
    // cus | 美国爱荷华 | xblcxplatqos-cus-9-18-2-0.cloudapp.net
    "cus|\xC3\xC0\xB9\xFA\xB0\xAE\xBA\xC9\xBB\xAA|"
    "xblcxplatqos-cus-9-18-2-0.cloudapp.net\r\n"
    // scus | 美国德克萨斯 | xblcxplatqos-scus-9-18-2-0.cloudapp.net
    "scus|\xC3\xC0\xB9\xFA\xB5\xC2\xBF\xCB\xC8\xF8\xCB\xB9|"
    "xblcxplatqos-scus-9-18-2-0.cloudapp.net\r\n"
    // wus | 美国加利福尼亚 | xblcxplatqos-wus-9-18-2-0.cloudapp.net
    "wus|\xC3\xC0\xB9\xFA\xBC\xD3\xC0\xFB\xB8\xA3\xC4\xE1\xD1\xC7|"
    "xblcxplatqos-wus-9-18-2-0.cloudapp.net\r\n"
    // sbr | 巴西圣保罗 | xblcxplatqos-brs-9-18-2-0.cloudapp.net
    "sbr|\xB0\xCD\xCE\xF7\xCA\xA5\xB1\xA3\xC2\xDE|"
    "xblcxplatqos-brs-9-18-2-0.cloudapp.net\r\n"
    // neu | 爱尔兰都柏林 | xblcxplatqos-neu-9-18-2-0.cloudapp.net
    "neu|\xB0\xAE\xB6\xFB\xC0\xBC\xB6\xBC\xB0\xD8\xC1\xD6|"
    "xblcxplatqos-neu-9-18-2-0.cloudapp.net\r\n"
    // weu | 荷兰阿姆斯特丹 | xblcxplatqos-weu-9-18-2-0.cloudapp.net
    "weu|\xBA\xC9\xC0\xBC\xB0\xA2\xC4\xB7\xCB\xB9\xCC\xD8\xB5\xA4|"
    "xblcxplatqos-weu-9-18-2-0.cloudapp.net\r\n"
    // eas | 中国香港 | xblcxplatqos-eas-9-18-2-0.cloudapp.net
    "eas|\xD6\xD0\xB9\xFA\xCF\xE3\xB8\xDB|"
    "xblcxplatqos-eas-9-18-2-0.cloudapp.net\r\n"
    // seas | 新加坡 | xblcxplatqos-seas-9-18-2-0.cloudapp.net
    "seas|\xD0\xC2\xBC\xD3\xC6\xC2|"
    "xblcxplatqos-seas-9-18-2-0.cloudapp.net\r\n"
    // eau | 澳洲悉尼 | xblcxplatqos-aue-9-18-2-0.cloudapp.net
    "eau|\xB0\xC4\xD6\xDE\xCF\xA4\xC4\xE1|"
    "xblcxplatqos-aue-9-18-2-0.cloudapp.net\r\n"
    // wja | 日本东京 | xblcxplatqos-jaw-9-18-2-0.cloudapp.net
    "wja|\xC8\xD5\xB1\xBE\xB6\xAB\xBE\xA9|"
    "xblcxplatqos-jaw-9-18-2-0.cloudapp.net";

// The codes above are what the game read until its move to PlayFab; today's game reads the Azure
// region instead, as "playfab/<region>". Each settings file lists the values its own game accepts
// as comments in its ONLINE section, so a line there holding this marker tells today's game.
inline constexpr std::string_view kPlayFabMarker = "playfab/";

struct PlayFabForm {
  std::string_view code;
  std::string_view value;
};

// Each row's value for today's game, by the row's code.
inline constexpr PlayFabForm kPlayFabForms[] = {
    {"default", "default"},
    {"eus", "playfab/eastus"},
    {"cus", "playfab/centralus"},
    {"scus", "playfab/southcentralus"},
    {"wus", "playfab/westus"},
    {"sbr", "playfab/brazilsouth"},
    {"neu", "playfab/northeurope"},
    {"weu", "playfab/westeurope"},
    {"eas", "playfab/eastasia"},
    {"seas", "playfab/southeastasia"},
    {"eau", "playfab/australiaeast"},
    {"wja", "playfab/japaneast"},  // 日本东京: Tokyo is Azure's Japan East
};

// The value today's game reads for a row's code; the code itself when it has no other form.
constexpr std::string_view PlayFabValue(std::string_view code) {
  for (const PlayFabForm& form : kPlayFabForms) {
    if (form.code == code) return form.value;
  }
  return code;
}

}  // namespace regions
