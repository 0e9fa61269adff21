<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>关于 Trevano</source>
        <translation>About Trevano</translation>
    </message>
    <message>
        <source>Trevano，%1 版</source>
        <translation>Trevano, version %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CPortCatalog</name>
    <message>
        <source>虚拟串口</source>
        <translation>virtual port</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>serial port</translation>
    </message>
</context>
<context>
    <name>CSteeringPanel</name>
    <message>
        <source>固定为 %1 %2</source>
        <translation>pinned at %1 %2</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>固定为 %1/%2 mmHg</source>
        <translation>pinned at %1/%2 mmHg</translation>
    </message>
    <message>
        <source>测量失败</source>
        <translation>measurement fails</translation>
    </message>
    <message>
        <source>静默</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>延迟 %1 ms</source>
        <translation>delay %1 ms</translation>
    </message>
    <message>
        <source>丢弃 %1%</source>
        <translation>drop %1%</translation>
    </message>
    <message>
        <source>损坏 %1%</source>
        <translation>corrupt %1%</translation>
    </message>
    <message>
        <source>故障：无</source>
        <translation>Faults: none</translation>
    </message>
    <message>
        <source>故障：</source>
        <translation>Faults: </translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>控制面板</source>
        <translation>Steering panel</translation>
    </message>
    <message>
        <source>受试者</source>
        <translation>Rider</translation>
    </message>
    <message>
        <source>时钟</source>
        <translation>Clock</translation>
    </message>
    <message>
        <source>线路故障</source>
        <translation>Line faults</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>线路检查</source>
        <translation>Line check</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>检查</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>严格</source>
        <translation>Strict</translation>
    </message>
    <message>
        <source>按线路速率应答</source>
        <translation>Replies at the wire&apos;s pace</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>%1（未打开）</source>
        <translation>%1 (not open)</translation>
    </message>
    <message>
        <source>工作站线路：%1</source>
        <translation>Station&apos;s line: %1</translation>
    </message>
    <message>
        <source>工作站线路：%1，功率车 %2</source>
        <translation>Station&apos;s line: %1, the ergometer&apos;s %2</translation>
    </message>
    <message>
        <source>载入场景…</source>
        <translation>Load scenario…</translation>
    </message>
    <message>
        <source>心率 (bpm)</source>
        <translation>Heart rate (bpm)</translation>
    </message>
    <message>
        <source>固定</source>
        <translation>Pin</translation>
    </message>
    <message>
        <source>踏频 (r/min)</source>
        <translation>Cadence (r/min)</translation>
    </message>
    <message>
        <source>血压 (mmHg)</source>
        <translation>Blood pressure (mmHg)</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>单步</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>周期 (ms)</source>
        <translation>Period (ms)</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>关闭所有故障</source>
        <translation>All faults off</translation>
    </message>
    <message>
        <source>延迟 (ms)</source>
        <translation>Delay (ms)</translation>
    </message>
    <message>
        <source>丢弃 (%)</source>
        <translation>Drop (%)</translation>
    </message>
    <message>
        <source>损坏 (%)</source>
        <translation>Corrupt (%)</translation>
    </message>
    <message>
        <source>噪声 (字节)</source>
        <translation>Noise (bytes)</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>断线 (s)</source>
        <translation>Hang up (s)</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Hang up</translation>
    </message>
    <message>
        <source>场景已载入：%1</source>
        <translation>Scenario loaded: %1</translation>
    </message>
    <message>
        <source>载入场景</source>
        <translation>Load scenario</translation>
    </message>
    <message>
        <source>已暂停，周期 %1 ms</source>
        <translation>Paused, period %1 ms</translation>
    </message>
    <message>
        <source>运行中，周期 %1 ms</source>
        <translation>Running, period %1 ms</translation>
    </message>
    <message>
        <source>预期：%1 个等待，%2 个通过，%3 个失败</source>
        <translation>Expectations: %1 waiting, %2 passed, %3 failed</translation>
    </message>
</context>
<context>
    <name>CTrendChart</name>
    <message>
        <source>设定功率 (W)</source>
        <translation>Set load (W)</translation>
    </message>
    <message>
        <source>实际功率 (W)</source>
        <translation>Actual load (W)</translation>
    </message>
    <message>
        <source>心率 (bpm)</source>
        <translation>Heart rate (bpm)</translation>
    </message>
    <message>
        <source>踏频 (r/min)</source>
        <translation>Cadence (r/min)</translation>
    </message>
    <message>
        <source>收缩压 (mmHg)</source>
        <translation>Systolic (mmHg)</translation>
    </message>
    <message>
        <source>舒张压 (mmHg)</source>
        <translation>Diastolic (mmHg)</translation>
    </message>
    <message>
        <source>模拟时间 (min)</source>
        <translation>Simulated time (min)</translation>
    </message>
    <message>
        <source>功率 (W)</source>
        <translation>Load (W)</translation>
    </message>
    <message>
        <source>趋势图</source>
        <translation>Trend chart</translation>
    </message>
</context>
<context>
    <name>CTrevanoDlg</name>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>功率自行车</source>
        <translation>Ergometer</translation>
    </message>
    <message>
        <source>打开设备</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭设备</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>设置的功率</source>
        <translation>Set load</translation>
    </message>
    <message>
        <source>心率</source>
        <translation>HR</translation>
    </message>
    <message>
        <source>实际功率</source>
        <translation>Actual load</translation>
    </message>
    <message>
        <source>登车</source>
        <translation>Mount</translation>
    </message>
    <message>
        <source>测血压</source>
        <translation>Measure BP</translation>
    </message>
    <message>
        <source>血压</source>
        <translation>BP</translation>
    </message>
    <message>
        <source>关于 Trevano(&amp;A)...</source>
        <translation>&amp;About Trevano...</translation>
    </message>
    <message>
        <source>控制面板(&amp;P)...</source>
        <translation>Steering &amp;panel...</translation>
    </message>
    <message>
        <source>趋势图(&amp;T)</source>
        <translation>&amp;Trend chart</translation>
    </message>
    <message>
        <source>保存日志(&amp;S)...</source>
        <translation>&amp;Save log...</translation>
    </message>
    <message>
        <source>复制(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>错误串口号！</source>
        <translation>Wrong port number!</translation>
    </message>
    <message>
        <source>不登</source>
        <translation>Dismount</translation>
    </message>
    <message>
        <source>保存日志</source>
        <translation>Save log</translation>
    </message>
    <message>
        <source>日志 (*.log *.txt);;所有文件 (*)</source>
        <translation>Logs (*.log *.txt);;All files (*)</translation>
    </message>
    <message>
        <source>无法保存日志：%1</source>
        <translation>Cannot save the log: %1</translation>
    </message>
    <message>
        <source>%1 已存在。要用日志替换这个文件吗？</source>
        <translation>%1 exists. Replace this file with the log?</translation>
    </message>
    <message>
        <source>%1 是一个链接，指向 %2。
替换的是这个链接本身，它指向的文件保持不变。要用日志替换这个链接吗？</source>
        <translation>%1 is a link to %2.
The link itself is replaced; the file it points to stays as it is. Replace this link with the log?</translation>
    </message>
    <message>
        <source>%1 已存在，但不是普通文件。要用日志替换它吗？</source>
        <translation>%1 exists but is not a regular file. Replace it with the log?</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ergoline功率自行车模拟器</source>
        <translation>Ergoline Ergometer Simulator</translation>
    </message>
</context>
</TS>
