/*
 * Maps plays to their table and narrows a play set's selection to the current session's user
 * before the base class runs it.
 */
#include "model/Play.h"

#include "online/Session.h"

const ClsDataTable<ClsPlay>& ClsPlay::Table()
{
    static const ClsDataTable<ClsPlay> table("Plays", {{"idUser", &ClsPlay::idUser},
                                                       {"idSong", &ClsPlay::idSong},
                                                       {"datetime", &ClsPlay::datetime},
                                                       {"length", &ClsPlay::length},
                                                       {"externalScreen", &ClsPlay::externalScreen},
                                                       {"subscribed", &ClsPlay::subscribed},
                                                       {"uploaded", &ClsPlay::uploaded}});
    return table;
}

bool ClsPlaySet::Select(const ClsString& where)
{
    ClsString owned;
    // The user condition comes first and the caller's is joined to it: for user 7 and "idSong = 3"
    // the result is "idUser = 7 AND idSong = 3". An empty where leaves the user condition alone,
    // without a dangling AND.
    owned.Format("idUser = %lld", static_cast<long long>(ClsSession::GetCurrent()->idUser));
    if (!where.IsEmpty())
    {
        owned.Append(" AND ");
        owned.Append(where);
    }
    return ClsDataObjectSet<ClsPlay>::Select(owned);
}
