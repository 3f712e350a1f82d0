/*
 * Pairs each of five middleware numbers with the function that makes its handler, for start-up to
 * register.
 */
#include "middleware/numbered.h"

#include "middleware/casbin_rbac.h"
#include "middleware/cors.h"
#include "middleware/db_status.h"
#include "middleware/jwt.h"
#include "middleware/load_tls.h"

namespace kvz::middleware {

std::vector<std::pair<uint16_t, MiddlewareMaker>> AuthMiddlewares() {
  return {{1, &JWTAuth}, {2, &CasbinHandler}, {3, &DbStatusCheck}, {4, &Cors}, {7, &LoadTls}};
}

}  // namespace kvz::middleware
