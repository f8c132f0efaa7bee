/*
 * Keeps sign-ins as rows of Sessions and holds one of them in memory as the process-wide current
 * session. Insert and Delete run their SQL first and change the current session afterwards, so a
 * failed statement leaves it as it was. The current session's idUser in turn feeds the conditions
 * of Delete and of the set's Select, so it has to be set before those are called. A session's user
 * hangs on a shared pointer and is read by a separate query after the session row.
 */
#include "online/Session.h"

#include "data/Database.h"
#include "platform/DataProtection.h"

namespace
{
// For user 5 and the condition "id = 7" this gives "idUser = 5 AND id = 7"; an empty condition
// gives just "idUser = 5".
ClsString OwnedBy(int64_t idUser, const ClsString& where)
{
    ClsString condition;
    condition.Format("idUser = %lld", static_cast<long long>(idUser));
    if (!where.IsEmpty())
    {
        condition.Append(" AND ");
        condition.Append(where);
    }
    return condition;
}

// The attached user's stored row replaces its fields; a user not stored yet is inserted.
bool StoreUser(ClsUser& user)
{
    return user.Load(user.id) || user.Insert();
}
} // namespace

const ClsDataTable<ClsSession>& ClsSession::Table()
{
    using Column = ClsDataColumn<ClsSession>;
    // Load checks the stored text of value by its position, column 1, so the order of this list
    // matters.
    static const ClsDataTable<ClsSession> table("Sessions",
                                                {{"value", &ClsSession::value, Column::kProtected},
                                                 {"idUser", &ClsSession::idUser},
                                                 {"idClient", &ClsSession::idClient, Column::kNullWhenZero},
                                                 {"timeout", &ClsSession::timeout}});
    return table;
}

ClsSession* ClsSession::GetCurrent()
{
    static ClsSession current;
    return &current;
}

// The fields are copied into the one static object, so pointers handed out by GetCurrent stay
// valid. A field added to the class has to be copied here and in Load too.
bool ClsSession::SetCurrent(ClsSession session)
{
    ClsSession* current = GetCurrent();
    current->id = session.id;
    current->value = session.value;
    current->idUser = session.idUser;
    current->idClient = session.idClient;
    current->timeout = session.timeout;
    current->user = session.user;
    return true;
}

bool ClsSession::Load()
{
    ClsString where;
    where.Format("id = %lld", static_cast<long long>(id));
    if (GetCurrent()->id == 0)
        where = OwnedBy(GetCurrent()->idUser, where);
    ClsString sql(Table().SelectSql(), ClsString(" WHERE ", where));
    ClsRecordset rs;
    if (!rs.Prepare(sql) || !rs.Next())
        return false;
    ClsSession row;
    Table().ReadRow(rs, row);
    // A value that cannot be opened was left empty by the reader (a sealed value never is).
    bool opened = !(IsProtectedText(rs.GetText(1)) && row.value.IsEmpty());
    rs.Finalize();
    // The fields are taken over before the checks below, so a false return from here on still
    // leaves them changed.
    value = row.value;
    idUser = row.idUser;
    idClient = row.idClient;
    timeout = row.timeout;
    if (!opened || value.IsEmpty() || idUser == 0)
        return false;
    // A new object instead of a refill of the old one, because other copies of this session may
    // share the old user.
    ClsPointer<ClsUser> loaded(new ClsUser());
    user = loaded;
    return user->Load(idUser);
}

bool ClsSession::Insert()
{
    if (!user.IsEmpty() && !StoreUser(*user))
        return false;
    if (!Table().InsertRow(*this))
        return false;
    SetCurrent(*this);
    return true;
}

bool ClsSession::Update()
{
    if (id == 0)
        return false;
    if (Table().UpdateRow(*this))
        return true;
    if (!user.IsEmpty())
        StoreUser(*user);
    return false;
}

bool ClsSession::Delete()
{
    ClsString sql;
    sql.Format("DELETE FROM Sessions WHERE id = %lld AND idUser = %lld", static_cast<long long>(id),
               static_cast<long long>(GetCurrent()->idUser));
    if (!ClsDatabase::Instance()->Execute(sql.CStr()))
        return false;
    // An empty session puts idUser back to 0, so conditions built from it later no longer name the
    // former user.
    SetCurrent(ClsSession());
    return true;
}

bool ClsSession::FromJson(const ClsJson& in)
{
    Table().FromJson(*this, in);
    const ClsJson& member = in.GetMember(ClsString("user"));
    if (member.IsNull())
    {
        user = ClsPointer<ClsUser>();
    }
    else
    {
        user = ClsPointer<ClsUser>(new ClsUser());
        user->FromJson(member);
    }
    return true;
}

bool ClsSession::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    // Set after the table's own output, so that this form of timeout is the one that stands.
    if (timeout.IsEmpty())
        out.SetMember(ClsString("timeout"), ClsJson());
    else
        out.SetMember(ClsString("timeout"), ClsJson(timeout.ToDouble()));
    if (!user.IsEmpty())
    {
        ClsJson userJson;
        user->ToJson(userJson);
        out.SetMember(ClsString("user"), std::move(userJson));
    }
    return true;
}

bool ClsSessionSet::Select(const ClsString& where)
{
    ClsDataObjectSet<ClsSession>::Select(OwnedBy(ClsSession::GetCurrent()->idUser, where));
    ClsUserSet users;
    // The condition "id = 7" becomes "id IN (SELECT idUser FROM Sessions WHERE id = 7)". It
    // carries no owner condition and may load extra users; the lookup below picks the right one.
    if (where.IsEmpty())
        users.Select(ClsString());
    else
        users.Select(ClsString("id IN (SELECT idUser FROM Sessions WHERE ", ClsString(where, ")")));
    for (auto* node = First(); node != nullptr; node = Next(node))
    {
        ClsPointer<ClsUser>* found = users.Lookup(node->value->idUser);
        // Sessions of one user share a single user object; a session whose user was not found gets
        // an empty pointer.
        node->value->user = found != nullptr ? *found : ClsPointer<ClsUser>();
    }
    return true;
}
