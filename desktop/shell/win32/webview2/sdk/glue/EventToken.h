// WebView2.h includes this header of the Windows SDK, which mingw-w64 does not have: the token
// an event subscription returns, which its remove_ method takes back.
#pragma once

typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
