#pragma once

#include <string>
#include <utility>

#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium::account {

// Every refusal the service answers with, as a value: its status and what the
// area's error shape puts on the wire.
struct HttpError {
    int status = 400;
    // The auth API's error_code or PostgREST's code; the functions have none.
    std::string code;
    // The sentence; for a function, the code the app maps to its own words or
    // a sentence.
    std::string message;
    // PostgREST's details; in the auth shape, details filed under the code
    // (the reasons of weak_password).
    json details = nullptr;
};

template <class T>
using HttpResult = Result<T, HttpError>;

// A request the service cannot take as sent; code validation_failed where the
// shape shows codes.
inline HttpError bad_request(std::string message) { return {400, "validation_failed", std::move(message)}; }

// A function's refusal: one text, a code or a sentence.
inline HttpError function_error(int status, std::string text) { return {status, {}, std::move(text)}; }

// How an area of the API spells its errors, each as the client library of
// that area reads them.
enum class ErrorShape {
    auth,      // {"code": status, "error_code", "msg"}: the message of the client's AuthError
    function,  // {"error": message}
    query,     // PostgREST's {"code", "message", "details", "hint"}
};

json error_body(ErrorShape shape, const HttpError& error);

}  // namespace kestrium::account
