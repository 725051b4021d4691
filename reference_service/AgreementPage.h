// The user agreement page that the installer's agreement link opens:
//   /pc/getAgreement?code=pcinstall&channel=<channel>&epcode=<epcode>
// The page comes from agreement.html in the root when there is one, else from the built-in
// text; "{{code}}", "{{channel}}" and "{{epcode}}" in it are replaced by the query's values,
// made valid UTF-8 and HTML-escaped (the installer puts them into the address unescaped).
#pragma once
#include <string>
#include <string_view>

namespace cloudservice {

// & < > " ' as character references.
std::string HtmlEscape(std::string_view text);
// Invalid UTF-8 sequences replaced by U+FFFD, so a page never carries broken text.
std::string ValidUtf8(std::string_view text);

std::string AgreementPage(std::string_view pageTemplate, std::string_view code,
                          std::string_view channel, std::string_view epCode);

// The built-in page template (UTF-8 HTML).
std::string_view DefaultAgreementTemplate();

}  // namespace cloudservice
