#pragma once

#include "core/String.h"
#include "online/Session.h"

#include <cstdint>

// The condition of the current user's own rows ("idUser = 7"), joined with " AND " to where
// when it is not empty.
inline ClsString CurrentUserCondition(const ClsString& where)
{
    ClsString condition;
    condition.Format("idUser = %lld", static_cast<long long>(ClsSession::GetCurrent()->idUser));
    if (!where.IsEmpty())
    {
        condition.Append(" AND ");
        condition.Append(where);
    }
    return condition;
}
