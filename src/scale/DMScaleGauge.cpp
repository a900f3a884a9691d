// Gauge binding and styling of the engine. Until the gauge control is bound
// here, the engine keeps its readings in DisplayText and StatusFlags only.
#include "DMScale.h"

void TDMScale::AttachGaugeScale(kv::GaugeScale *scale)
{
    GaugeScale = scale;
}

void TDMScale::AttachGaugeCaption(kv::GaugeScaleCaption *caption)
{
    GaugeCaption = caption;
}

void TDMScale::DataSourceKilvoraDataChange(kvdb::DataSource *, kvdb::Field *)
{
}

void TDMScale::DataSourceKilvoraCaptionDataChange(kvdb::DataSource *, kvdb::Field *)
{
}

void TDMScale::ActionSkinFormExecute()
{
}

bool TDMScale::GaugeScaleIsDigital() const
{
    return false;
}

void TDMScale::ShowOnDigitalGauge()
{
}

void TDMScale::ShowOnQuantitativeGauge()
{
}

void TDMScale::ShowNoWeightOnGauge()
{
}

void TDMScale::ShowIdleTextOnGauge()
{
}
