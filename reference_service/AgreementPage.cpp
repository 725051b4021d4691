/*
 * Builds the agreement page by filling three placeholders of an HTML template with query values,
 * after repairing their UTF-8 and escaping them. ValidUtf8 walks the text sequence by sequence
 * through ValidSequenceLength, and HtmlEscape then turns markup characters into character
 * references. AgreementPage scans the template once, so only placeholders written in the template
 * itself are replaced. No function here keeps state between calls.
 */
#include "reference_service/AgreementPage.h"

#include "reference_service/ReportRecord.h"

#include <utility>

namespace cloudservice {

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0.
size_t ValidSequenceLength(std::string_view text, size_t at) {
  // Precondition: at lies inside text. The lead byte alone fixes the candidate length:
  // continuation bytes, C0, C1 and F5 to FF give 0, and IsValidUtf8 then judges the whole
  // candidate sequence.
  unsigned char c = static_cast<unsigned char>(text[at]);
  size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4                ? 4
                                                          : 0;
  if (length == 0 || at + length > text.size()) return 0;
  return IsValidUtf8(text.substr(at, length)) ? length : 0;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t length = ValidSequenceLength(text, at);
    if (length == 0) {
      // Only one byte is skipped per replacement, so a broken sequence gives one U+FFFD per byte.
      // E2 82 at the end of the text becomes two replacement characters: E2 asks for three bytes
      // that are not there, and 82 is a lone continuation byte.
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

std::string AgreementPage(std::string_view pageTemplate, std::string_view code,
                          std::string_view channel, std::string_view epCode) {
  const std::pair<std::string_view, std::string> values[] = {
      {"{{code}}", HtmlEscape(ValidUtf8(code))},
      {"{{channel}}", HtmlEscape(ValidUtf8(channel))},
      {"{{epcode}}", HtmlEscape(ValidUtf8(epCode))}};
  // One pass over the template, so a value that looks like a placeholder stays as it is.
  std::string page;
  size_t at = 0;
  while (at < pageTemplate.size()) {
    size_t open = pageTemplate.find("{{", at);
    if (open == std::string_view::npos) break;
    page.append(pageTemplate.substr(at, open - at));
    at = open + 2;
    // The braces are copied first and taken back only on a match. An unknown {{x}} stays in the
    // page, and the scan resumes right after its two braces. For {{{code}}, the match is tried at
    // the first brace and fails, and the next {{ search from the third brace finds none, so the
    // text stays as written.
    page += "{{";
    for (const auto& [placeholder, value] : values) {
      if (pageTemplate.substr(open, placeholder.size()) != placeholder) continue;
      page.resize(page.size() - 2);
      page += value;
      at = open + placeholder.size();
      break;
    }
  }
  // Copies whatever follows the last {{ handled; when the loop ended by reaching the template's
  // end, nothing is left to copy.
  if (at < pageTemplate.size()) page.append(pageTemplate.substr(at));
  return page;
}

std::string_view DefaultAgreementTemplate() {
  return R"html(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>霁峦云电脑用户协议</title>
<style>
  body { margin: 0; background: #f4f6f9; color: #222;
         font-family: "Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif; }
  main { max-width: 760px; margin: 32px auto; padding: 32px 40px; background: #fff;
         border-radius: 8px; box-shadow: 0 1px 4px rgba(0,0,0,.08); line-height: 1.8; }
  h1 { font-size: 24px; margin-top: 0; }
  h2 { font-size: 17px; margin-top: 28px; }
  .meta { color: #778; font-size: 13px; }
</style>
</head>
<body>
<main>
<h1>霁峦云电脑用户协议</h1>
<p class="meta">渠道：{{channel}}　企业编码：{{epcode}}　来源：{{code}}</p>
<p>欢迎使用霁峦云电脑。在安装和使用本客户端之前，请您仔细阅读本协议。勾选“同意用户协议”并继续安装，即表示您已阅读并同意以下条款。</p>
<h2>一、服务内容</h2>
<p>霁峦云电脑通过网络为您提供远程桌面计算环境。客户端用于连接云端电脑、传输画面与输入操作。服务的具体配置、时长与费用以您购买时的说明为准。</p>
<h2>二、账号与安全</h2>
<p>请妥善保管您的账号与密码，不要将账号转让或出借给他人。因您自身原因造成的账号泄露及其后果，由您自行承担。</p>
<h2>三、使用规范</h2>
<p>您不得利用云电脑从事违反法律法规、侵害他人合法权益或破坏网络安全的活动，不得干扰服务的正常运行。</p>
<h2>四、个人信息</h2>
<p>为完成安装统计和故障排查，安装程序会上报安装过程中的事件、本机网络地址与硬件地址。我们仅在提供服务所必需的范围内使用这些信息，并采取合理措施保护其安全。</p>
<h2>五、协议的变更与终止</h2>
<p>我们可能根据服务变化更新本协议，更新后的协议将在本页面公布。您可以随时卸载客户端以停止使用本服务。</p>
<p>如对本协议有任何疑问，请通过客户端内的“帮助与反馈”与我们联系。</p>
</main>
</body>
</html>
)html";
}

}  // namespace cloudservice
