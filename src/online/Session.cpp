#include "online/Session.h"

ClsSession* ClsSession::GetCurrent()
{
    static ClsSession current;
    return &current;
}

bool ClsSession::SetCurrent(ClsSession session)
{
    ClsSession* current = GetCurrent();
    current->id = session.id;
    current->value = session.value;
    current->idUser = session.idUser;
    current->idClient = session.idClient;
    current->timeout = session.timeout;
    return true;
}
