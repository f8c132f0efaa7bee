/*
 * Stores user accounts and reads them back by id. Load goes through a temporary set and copies the
 * row found there, while Insert and Update write this object directly and leave a text in error on
 * failure.
 */
#include "online/User.h"

const ClsDataTable<ClsUser>& ClsUser::Table()
{
    using Column = ClsDataColumn<ClsUser>;
    static const ClsDataTable<ClsUser> table(
        "Users", {{"email", &ClsUser::email},
                  {"password", &ClsUser::password, Column::kProtected},
                  {"salt", &ClsUser::salt},
                  {"name", &ClsUser::name},
                  {"idCountry", &ClsUser::idCountry, Column::kNullWhenZero},
                  {"idCurrency", &ClsUser::idCurrency, Column::kNullWhenZero},
                  {"stripeID", &ClsUser::stripeID},
                  {"idPaymentMethod", &ClsUser::idPaymentMethod, Column::kNullWhenZero},
                  {"maxClients", &ClsUser::maxClients}});
    return table;
}

bool ClsUser::Load(int64_t userId)
{
    ClsUserSet users;
    ClsString where;
    where.Format("id = %lld", static_cast<long long>(userId));
    users.Select(where);
    // The lookup decides the result: a set without this id means false, before a field has been
    // touched.
    ClsPointer<ClsUser>* found = users.Lookup(userId);
    if (found == nullptr)
        return false;
    // The reference points into the local set, so the fields are copied before it goes away. A new
    // column needs a line here as well.
    const ClsUser& row = **found;
    id = row.id;
    email = row.email;
    password = row.password;
    salt = row.salt;
    name = row.name;
    idCountry = row.idCountry;
    idCurrency = row.idCurrency;
    stripeID = row.stripeID;
    idPaymentMethod = row.idPaymentMethod;
    maxClients = row.maxClients;
    return true;
}

bool ClsUser::Insert()
{
    if (Table().InsertRow(*this))
        return true;
    error = "Failed to insert user";
    return false;
}

bool ClsUser::Update()
{
    // Id 0 stops the test before the table is called, and shares the failure text with a write
    // that fails.
    if (id != 0 && Table().UpdateRow(*this))
        return true;
    error = "Failed to update user";
    return false;
}
