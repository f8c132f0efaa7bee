/*
 * Moves product items between the ProductItems table, JSON and memory: the column table handles
 * idProduct and idSong, while directory, which comes from Songs, is read and written by hand
 * beside it.
 */
#include "online/ProductItem.h"

#include "data/Recordset.h"

const ClsDataTable<ClsProductItem>& ClsProductItem::Table()
{
    static const ClsDataTable<ClsProductItem> table(
        "ProductItems", {{"idProduct", &ClsProductItem::idProduct}, {"idSong", &ClsProductItem::idSong}});
    return table;
}

bool ClsProductItem::FromJson(const ClsJson& in)
{
    Table().FromJson(*this, in);
    directory = JsonToString(in.GetMember(ClsString("directory")));
    return true;
}

bool ClsProductItem::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    out.SetMember(ClsString("directory"), ClsJson(directory));
    return true;
}

bool ClsProductItemSet::Select(const ClsString& where)
{
    // Both tables have an id column, so a where that tests it must write ProductItems.id or
    // Songs.id. The indexes 0 to 3 below follow the order of the columns here.
    ClsString sql("SELECT ProductItems.id, ProductItems.idProduct, ProductItems.idSong, Songs.directory "
                  "FROM ProductItems, Songs WHERE ProductItems.idSong = Songs.id");
    if (!where.IsEmpty())
    {
        sql.Append(" AND ");
        sql.Append(where);
    }
    ClsRecordset rs;
    if (!rs.Prepare(sql))
        return true;
    while (rs.Next())
    {
        ClsPointer<ClsProductItem> item(new ClsProductItem());
        rs.GetInt64(0, item->id, false);
        rs.GetInt64(1, item->idProduct, false);
        rs.GetInt64(2, item->idSong, false);
        rs.GetText(3, item->directory);
        Add(item);
    }
    return true;
}
