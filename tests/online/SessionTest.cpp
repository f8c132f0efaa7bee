#include "online/Session.h"

#include <gtest/gtest.h>

TEST(SessionTest, CurrentSessionStartsEmptyAndTakesCopies)
{
    ClsSession* current = ClsSession::GetCurrent();
    EXPECT_EQ(current->idUser, 0);
    EXPECT_EQ(current, ClsSession::GetCurrent());

    ClsSession signedIn;
    signedIn.id = 3;
    signedIn.value = "cookie";
    signedIn.idUser = 44;
    signedIn.idClient = 5;
    signedIn.timeout = ClsDateTime(2030, 1, 2, 3, 4, 5);
    EXPECT_TRUE(ClsSession::SetCurrent(signedIn));
    signedIn.idUser = 99;
    EXPECT_EQ(current->id, 3);
    EXPECT_EQ(current->value, "cookie");
    EXPECT_EQ(current->idUser, 44);
    EXPECT_EQ(current->idClient, 5);
    EXPECT_EQ(current->timeout, ClsDateTime(2030, 1, 2, 3, 4, 5));

    EXPECT_TRUE(ClsSession::SetCurrent(ClsSession()));
    EXPECT_EQ(current->idUser, 0);
    EXPECT_TRUE(current->value.IsEmpty());
}
