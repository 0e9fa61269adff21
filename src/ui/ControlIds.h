#pragma once

// Ids of the controls of the operator window; tests and the code find controls by them.
enum ControlId : int {
    kIdExit = 2,
    kIdModel = 1000,
    kIdOpen = 1001,
    kIdClose = 1002,
    kIdSetPower = 1003,
    kIdActualPower = 1004,
    kIdCadence = 1005,
    kIdSystolic = 1006,
    kIdCuffPressure = 1007,
    kIdDiastolic = 1008,
    kIdLog = 1009,
    kIdPort = 1010,
    kIdRefresh = 1011,
    kIdHeartRate = 1012,
    kIdMount = 1014,
    kIdMeasureBp = 1015,
    kIdStatic = -1,
};

// The dynamic property that holds a control's id.
inline constexpr char kControlIdProperty[] = "controlId";
