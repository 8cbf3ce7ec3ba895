#pragma once

#include <string>

#include "foundation/json.h"
#include "foundation/result.h"
#include "platform/opener.h"

namespace kestrium {

// Opens an outside address with the desktop's default handler: web pages in
// the browser, otpauth: addresses in an authenticator app, mailto: in the
// mail program. Other schemes (file:, custom handlers) are refused, since
// the page must not be able to launch arbitrary programs or files.
Result<json> open_url(const std::string& url, platform::Opener& opener);

}  // namespace kestrium
