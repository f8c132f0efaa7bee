/*
 * Ties three row classes to their SQL tables by pairing column names with member pointers, and
 * supplies the statements that create those tables. Each Table() builds its description on the
 * first call and returns the same object afterwards. The child entries join the levels: notes are
 * found by idSample in order of sequence, marks by idNote in order of position.
 */
#include "SampleRows.h"

#include "online/Session.h"

const ClsDataTable<ClsSampleMark>& ClsSampleMark::Table()
{
    static const ClsDataTable<ClsSampleMark> table(
        "SampleMarks", {{"idNote", &ClsSampleMark::idNote}, {"position", &ClsSampleMark::position}}, {},
        "Error: Orphaned sample mark %lld\n");
    return table;
}

const ClsDataTable<ClsSampleNote>& ClsSampleNote::Table()
{
    static const ClsDataTable<ClsSampleNote> table(
        "SampleNotes",
        {{"idSample", &ClsSampleNote::idSample},
         {"text", &ClsSampleNote::text},
         {"sequence", &ClsSampleNote::sequence}},
        {ClsDataChildTable(&ClsSampleNote::marks, "marks", &ClsSampleMark::idNote, "position")},
        "Error: Orphaned sample note %lld\n");
    return table;
}

const ClsDataTable<ClsSample>& ClsSample::Table()
{
    // An idUser of 0 is written as NULL, the mark of a shared row. total is an int64_t like the
    // ids, so kNumber sets it apart as a plain number.
    static const ClsDataTable<ClsSample> table(
        "Samples",
        {{"idUser", &ClsSample::idUser, ClsDataColumn<ClsSample>::kNullWhenZero},
         {"name", &ClsSample::name},
         {"level", &ClsSample::level},
         {"count", &ClsSample::count},
         {"active", &ClsSample::active},
         {"created", &ClsSample::created},
         {"total", &ClsSample::total, ClsDataColumn<ClsSample>::kNumber}},
        {ClsDataChildTable(&ClsSample::notes, "notes", &ClsSampleNote::idSample, "sequence",
                           &ClsSampleNote::sequence)});
    return table;
}

bool ClsSampleSet::Select(const ClsString& where)
{
    ClsString restricted;
    // For user 12 and the condition level > 2 this gives "(idUser IS NULL OR idUser = 12) AND
    // level > 2". AND binds tighter than OR, so without the brackets shared rows would escape the
    // caller's condition.
    restricted.Format("(idUser IS NULL OR idUser = %lld)",
                      static_cast<long long>(ClsSession::GetCurrent()->idUser));
    if (!where.IsEmpty())
    {
        restricted.Append(" AND ");
        restricted.Append(where);
    }
    return ClsDataObjectSet<ClsSample>::Select(restricted);
}

// The null pointer ends the list. Samples named 'fail' are refused on UPDATE only, notes with that
// text on INSERT only; ABORT undoes just the refused statement, not earlier ones in the
// transaction.
const char* const kSampleSchema[] = {
    "CREATE TABLE Samples (id INTEGER PRIMARY KEY,idUser INTEGER,name TEXT NOT NULL,level REAL NOT NULL,"
    "count INTEGER NOT NULL,active INTEGER NOT NULL,created TEXT NOT NULL,total INTEGER NOT NULL)",
    "CREATE TABLE SampleNotes (id INTEGER PRIMARY KEY,idSample INTEGER NOT NULL,text TEXT NOT NULL,"
    "sequence INTEGER NOT NULL,FOREIGN KEY(idSample) REFERENCES Samples(id))",
    "CREATE TABLE SampleMarks (id INTEGER PRIMARY KEY,idNote INTEGER NOT NULL,position REAL NOT NULL,"
    "FOREIGN KEY(idNote) REFERENCES SampleNotes(id))",
    "CREATE TRIGGER SampleRefusal BEFORE UPDATE ON Samples WHEN NEW.name = 'fail' "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END",
    "CREATE TRIGGER SampleNoteRefusal BEFORE INSERT ON SampleNotes WHEN NEW.text = 'fail' "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END",
    nullptr};
