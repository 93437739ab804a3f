/*
** The type codes of property fields. The numbers are part of the interface:
** they are returned by type queries and passed to the field hooks.
*/
#pragma once

enum QmoTypeT : int {
    QMO_TYPE_UNDEFINED = -3,
    QMO_TYPE_GROUP = -2,
    QMO_TYPE_INT = 14,
    QMO_TYPE_LONG = 16,
    QMO_TYPE_DOUBLE = 19,
    QMO_TYPE_BOOL = 21,
    QMO_TYPE_POINTER = 22,
    QMO_TYPE_CHAR = 25,
    QMO_TYPE_STRING = 30,
};
