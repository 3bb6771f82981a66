#include "app/texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <iterator>
#include <set>
#include <string>

#include "app/text.h"
#include "regions/region_table.h"

namespace {

// The GBK bytes of a UTF-8 text, by the C library's converter.
std::string ToGbk(const std::string& utf8) {
  iconv_t converter = iconv_open("GBK", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  EXPECT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

struct Literal {
  std::string_view gbk;
  const char* readable;
};

TEST(TextsTest, EveryLiteralIsTheGbkOfItsReadableForm) {
  namespace t = app::texts;
  const Literal literals[] = {
      {t::kErrorTitle, "错误"},
      {t::kFatalCodePrefix, "错误代码: "},
      {t::kFatalIndexOutOfRange, "数组下标超出范围"},
      {t::kFatalOutOfMemory, "内存不足"},
      {t::kFatalNoMainWindow, "无法创建主窗口"},
      {t::kMainWindowTitle, "Quillmere[右击]"},
      {t::kRegionListName, "超级列表框1"},
      {t::kColumnCode, "区域代码"},
      {t::kColumnLocation, "地理位置"},
      {t::kColumnHost, "域名"},
      {t::kMenuTop, "menu"},
      {t::kMenuLock, "锁定匹配区域"},
      {t::kMenuLatencyTest, "测试延迟及丢包率"},
      {t::kMenuAbout, "关于"},
      {t::kLockCaptionPrefix, "锁定匹配区域为 : "},
      {t::kLoopbackRefusal, "Are you kidding?"},
      {t::kLoopbackRefusalTitle, "???"},
      {t::kLockSuccessTitle, "成功"},
      {t::kLockSuccessHead, "GUID为"},
      {t::kLockSuccessMiddle, "的用户\r\n\r\n已将匹配区域锁定为: "},
      {t::kLockFailure, "更改配置文件失败"},
      {t::kLatencyWindowTitle, "R6S服务器UDP延迟测试"},
      {t::kTimerName, "时钟1"},
      {t::kDatagramName, "数据报1"},
      {t::kEditName, "编辑框1"},
      {t::kLatencyLineHead, "本机到 "},
      {t::kLatencyLineMiddle, " 的UDP延迟: "},
      {t::kSummaryHead, "\r\nUDP延迟测试结束.发送"},
      {t::kSummaryMiddle, "次,成功接收"},
      {t::kSummaryTail, "次\r\n\r\n由于R6S服务器众多,该数据仅供参考"},
  };
  for (const Literal& literal : literals) {
    SCOPED_TRACE(literal.readable);
    EXPECT_EQ(std::string(literal.gbk), ToGbk(literal.readable));
  }
}

TEST(TextsTest, RegionTableIsTheGbkOfItsReadableRows) {
  const std::string readable =
      "default|自动|127.0.0.1\r\n"
      "eus|美国弗吉尼亚|xblcxplatqos-eus-9-18-2-0.cloudapp.net\r\n"
      "cus|美国爱荷华|xblcxplatqos-cus-9-18-2-0.cloudapp.net\r\n"
      "scus|美国德克萨斯|xblcxplatqos-scus-9-18-2-0.cloudapp.net\r\n"
      "wus|美国加利福尼亚|xblcxplatqos-wus-9-18-2-0.cloudapp.net\r\n"
      "sbr|巴西圣保罗|xblcxplatqos-brs-9-18-2-0.cloudapp.net\r\n"
      "neu|爱尔兰都柏林|xblcxplatqos-neu-9-18-2-0.cloudapp.net\r\n"
      "weu|荷兰阿姆斯特丹|xblcxplatqos-weu-9-18-2-0.cloudapp.net\r\n"
      "eas|中国香港|xblcxplatqos-eas-9-18-2-0.cloudapp.net\r\n"
      "seas|新加坡|xblcxplatqos-seas-9-18-2-0.cloudapp.net\r\n"
      "eau|澳洲悉尼|xblcxplatqos-aue-9-18-2-0.cloudapp.net\r\n"
      "wja|日本东京|xblcxplatqos-jaw-9-18-2-0.cloudapp.net";
  EXPECT_EQ(std::string(regions::RegionTable), ToGbk(readable));
}

// A row without a form of its own would write its short code, which today's game ignores.
TEST(TextsTest, EveryRowHasAPlayFabFormOfItsOwn) {
  const app::TextArray rows = app::SplitText(regions::RegionTable, "\r\n");
  std::set<std::string> forms;
  for (std::int32_t i = 1; i <= rows.Count(); ++i) {
    const app::Text code = app::SplitText(rows.At(i), "|").At(1);
    const std::string_view form = regions::PlayFabValue(code);
    SCOPED_TRACE(code);
    EXPECT_TRUE(code == "default" ? form == code : form.starts_with(regions::kPlayFabMarker));
    EXPECT_TRUE(forms.emplace(form).second) << "the form of another row too: " << form;
  }
  EXPECT_EQ(static_cast<std::int32_t>(std::size(regions::kPlayFabForms)), rows.Count());
}

}  // namespace
