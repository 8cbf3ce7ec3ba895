/*
 * Builds the JSON body of a refusal in the form its API area expects; setting the HTTP status is
 * left to the caller.
 */
#include "http_error.h"

namespace kestrium::account {

json error_body(ErrorShape shape, const HttpError& error) {
    switch (shape) {
        case ErrorShape::auth: {
            json body = {{"code", error.status}, {"error_code", error.code}, {"msg", error.message}};
            if (!error.details.is_null()) body[error.code] = error.details;
            return body;
        }
        case ErrorShape::function:
            return {{"error", error.message}};
        case ErrorShape::query:
            return {{"code", error.code}, {"message", error.message}, {"details", error.details}, {"hint", nullptr}};
    }
    // Reached only when shape holds none of the enumerators; the body is then JSON null.
    return nullptr;
}

}  // namespace kestrium::account
