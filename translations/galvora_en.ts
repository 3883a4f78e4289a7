<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>PicturePreview</name>
    <message>
        <source>图片预览</source>
        <translation>Picture preview</translation>
    </message>
    <message>
        <source>最小宽度</source>
        <translation>Min. width</translation>
    </message>
    <message>
        <source>最小高度</source>
        <translation>Min. height</translation>
    </message>
    <message>
        <source>隐藏相同图片</source>
        <translation>Hide duplicates</translation>
    </message>
    <message>
        <source>隐藏非图片</source>
        <translation>Hide non-pictures</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>全不选</source>
        <translation>Select none</translation>
    </message>
    <message>
        <source>加入已处理列表</source>
        <translation>Add to processed list</translation>
    </message>
</context>
<context>
    <name>ReasonText</name>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>找不到主机</source>
        <translation>host not found</translation>
    </message>
    <message>
        <source>找不到代理服务器</source>
        <translation>proxy not found</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>网络不可达</source>
        <translation>network unreachable</translation>
    </message>
    <message>
        <source>主机不可达</source>
        <translation>host unreachable</translation>
    </message>
    <message>
        <source>无法连接</source>
        <translation>cannot connect</translation>
    </message>
    <message>
        <source>TLS 证书不受信任</source>
        <translation>TLS certificate not trusted</translation>
    </message>
    <message>
        <source>TLS 握手失败</source>
        <translation>TLS handshake failed</translation>
    </message>
    <message>
        <source>无法读取 TLS 根证书</source>
        <translation>TLS certificates unreadable</translation>
    </message>
    <message>
        <source>不是网址</source>
        <translation>not a web address</translation>
    </message>
    <message>
        <source>网址格式错误</source>
        <translation>malformed address</translation>
    </message>
    <message>
        <source>网址中没有可用的主机名</source>
        <translation>no usable host in the address</translation>
    </message>
    <message>
        <source>重定向次数过多</source>
        <translation>too many redirects</translation>
    </message>
    <message>
        <source>服务器没有返回数据</source>
        <translation>empty reply</translation>
    </message>
    <message>
        <source>服务器应答格式错误</source>
        <translation>malformed reply</translation>
    </message>
    <message>
        <source>服务器没有应答</source>
        <translation>no response</translation>
    </message>
    <message>
        <source>连接被重置</source>
        <translation>connection reset</translation>
    </message>
    <message>
        <source>连接中断</source>
        <translation>connection broken</translation>
    </message>
    <message>
        <source>传输被打断</source>
        <translation>transfer interrupted</translation>
    </message>
    <message>
        <source>传输中断: 收到 %1 / %2 字节</source>
        <translation>cut short after %1 of %2 bytes</translation>
    </message>
    <message>
        <source>传输中断: 收到 %1 字节</source>
        <translation>cut short after %1 bytes</translation>
    </message>
    <message>
        <source>传输中断</source>
        <translation>cut short</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>内容编码错误</source>
        <translation>malformed body</translation>
    </message>
    <message>
        <source>无法建立传输</source>
        <translation>no transfer handle</translation>
    </message>
    <message>
        <source>无法发出请求</source>
        <translation>cannot add the request</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>disk full</translation>
    </message>
    <message>
        <source>%1 (已尝试 %2 次), 服务器要求等待 %3 秒</source>
        <translation>%1 after %2 tries, server asks to wait %3 s</translation>
    </message>
    <message>
        <source>%1 (已尝试 %2 次)</source>
        <translation>%1 after %2 tries</translation>
    </message>
    <message>
        <source>无法读取 Cookie 文件 %1: %2</source>
        <translation>cannot read the cookies %1: %2</translation>
    </message>
    <message>
        <source>无法读取 Cookie 文件 %1</source>
        <translation>cannot read the cookies %1</translation>
    </message>
    <message>
        <source>无法共享 Cookie</source>
        <translation>cannot share cookies</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>意外错误</source>
        <translation>unexpected error</translation>
    </message>
    <message>
        <source>无法启动线程</source>
        <translation>cannot start a thread</translation>
    </message>
    <message>
        <source>进度报告失败</source>
        <translation>the progress report failed</translation>
    </message>
    <message>
        <source>内容为空</source>
        <translation>empty body</translation>
    </message>
    <message>
        <source>无法使用的长度 %1</source>
        <translation>unusable length %1</translation>
    </message>
    <message>
        <source>HTTP 206 (服务器返回了另一段)</source>
        <translation>HTTP 206 for another range</translation>
    </message>
    <message>
        <source>无法创建文件: %1</source>
        <translation>cannot create the file: %1</translation>
    </message>
    <message>
        <source>无法续写文件: %1</source>
        <translation>cannot continue the file: %1</translation>
    </message>
    <message>
        <source>无法写入文件: %1</source>
        <translation>cannot write the file: %1</translation>
    </message>
    <message>
        <source>无法写入续传记录: %1</source>
        <translation>cannot write the resume journal: %1</translation>
    </message>
    <message>
        <source>无法打开 %1: %2</source>
        <translation>cannot open %1: %2</translation>
    </message>
    <message>
        <source>无法读取 %1: %2</source>
        <translation>cannot read %1: %2</translation>
    </message>
    <message>
        <source>无法创建 %1: %2</source>
        <translation>cannot create %1: %2</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>不是图片</source>
        <translation>not a picture</translation>
    </message>
    <message>
        <source>%1 小于 %2</source>
        <translation>%1 is smaller than %2</translation>
    </message>
    <message>
        <source>太大, 不予显示</source>
        <translation>too large to show</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>download failed</translation>
    </message>
    <message>
        <source>网址中没有文件名</source>
        <translation>the address names no file</translation>
    </message>
    <message>
        <source>与 %1 文件名相同</source>
        <translation>same file name as %1</translation>
    </message>
    <message>
        <source>与 %1 相同</source>
        <translation>same as %1</translation>
    </message>
    <message>
        <source>未找到浏览器: 请安装软件包 %1 (或用 GALVORA_BROWSER 指定)</source>
        <translation>No browser found: install the package %1 (or name one in GALVORA_BROWSER)</translation>
    </message>
    <message>
        <source>GALVORA_BROWSER: 没有程序 %1; 请安装软件包 %2 或指定其他浏览器</source>
        <translation>GALVORA_BROWSER: no program %1; install the package %2 or name another</translation>
    </message>
    <message>
        <source>浏览器未能启动: %1</source>
        <translation>the browser did not start: %1</translation>
    </message>
    <message>
        <source>浏览器意外退出</source>
        <translation>the browser ended unexpectedly</translation>
    </message>
    <message>
        <source>浏览器发来的消息格式错误</source>
        <translation>the browser sent a malformed message</translation>
    </message>
    <message>
        <source>浏览器发来的消息超过 %1 MiB</source>
        <translation>the browser sent a message of more than %1 MiB</translation>
    </message>
    <message>
        <source>浏览器: %1</source>
        <translation>browser: %1</translation>
    </message>
    <message>
        <source>网页崩溃</source>
        <translation>the page crashed</translation>
    </message>
    <message>
        <source>网页被关闭</source>
        <translation>the page was closed</translation>
    </message>
    <message>
        <source>网页不停地跳转</source>
        <translation>the page kept navigating</translation>
    </message>
    <message>
        <source>网页离开了网络, 转到 %1</source>
        <translation>the page left the web for %1</translation>
    </message>
    <message>
        <source>网页的图片地址格式错误</source>
        <translation>the page&apos;s addresses came back malformed</translation>
    </message>
    <message>
        <source>无法监听取消操作</source>
        <translation>cannot watch for a cancel</translation>
    </message>
    <message>
        <source>无法创建浏览器配置文件夹: %1</source>
        <translation>cannot make a profile folder: %1</translation>
    </message>
    <message>
        <source>无法占用本机端口: %1</source>
        <translation>cannot hold a loopback port: %1</translation>
    </message>
    <message>
        <source>无法创建管道: %1</source>
        <translation>cannot make a pipe: %1</translation>
    </message>
    <message>
        <source>无法准备浏览器的文件描述符: %1</source>
        <translation>cannot prepare the browser&apos;s descriptors: %1</translation>
    </message>
    <message>
        <source>无法启动浏览器: %1</source>
        <translation>cannot start the browser: %1</translation>
    </message>
    <message>
        <source>无法创建 %1</source>
        <translation>cannot make %1</translation>
    </message>
    <message>
        <source>第 %1 列: %2</source>
        <translation>bad pattern at column %1: %2</translation>
    </message>
    <message>
        <source>模式给出的地址超过 %1 个</source>
        <translation>the pattern gives more than %1 addresses</translation>
    </message>
    <message>
        <source>范围应写成 [起-止]</source>
        <translation>a range is written [first-last]</translation>
    </message>
    <message>
        <source>步长应为数字: [起-止:步长]</source>
        <translation>a step is a number: [first-last:step]</translation>
    </message>
    <message>
        <source>范围混用了字母和数字</source>
        <translation>range mixes letters and digits</translation>
    </message>
    <message>
        <source>范围混用了大写和小写字母</source>
        <translation>range mixes lower and upper case letters</translation>
    </message>
    <message>
        <source>范围的起点在终点之后</source>
        <translation>range goes backwards</translation>
    </message>
    <message>
        <source>步长为 0</source>
        <translation>step of 0</translation>
    </message>
    <message>
        <source>数字太大</source>
        <translation>number too large</translation>
    </message>
    <message>
        <source>模式中不能再套模式</source>
        <translation>nested pattern</translation>
    </message>
    <message>
        <source>%1 没有闭合</source>
        <translation>unclosed %1</translation>
    </message>
    <message>
        <source>空的列表 {}</source>
        <translation>empty list {}</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>常见问题:</source>
        <translation>Questions and answers:</translation>
    </message>
    <message>
        <source>1.问:支持下载服务器带防盗链功能的资源吗</source>
        <translation>1.Q: Can it download from servers that block hotlinking?</translation>
    </message>
    <message>
        <source>  答:图片服务器带防盗链功能，将无法下载图片.</source>
        <translation>  A: No; a picture server that blocks hotlinking cannot be downloaded from.</translation>
    </message>
    <message>
        <source>2.问:下载列表存在一些无法下载的链接?</source>
        <translation>2.Q: Some links in the download list cannot be downloaded?</translation>
    </message>
    <message>
        <source>  答:下载列表剩余图片列表多数为无法下载的图片,或网络太慢导致无法下载.</source>
        <translation>  A: What is left in the list is mostly pictures that cannot be downloaded, or the network was too slow.</translation>
    </message>
    <message>
        <source>3.问:下载列表剩余无法下载的列表怎么办?</source>
        <translation>3.Q: What to do with the links left in the download list?</translation>
    </message>
    <message>
        <source>  答:剩余列表无法下载的链接不用理会下次导入下载列表会自动清空.</source>
        <translation>  A: Leave them; the next import into the download list clears them.</translation>
    </message>
    <message>
        <source>4.问:提示下载任务完成滚动条为什么还不停的动? </source>
        <translation>4.Q: Why does the progress bar still move after &quot;downloads done&quot;? </translation>
    </message>
    <message>
        <source>  答:由于采用了多线程下载引擎所以难免会存在进度不同步的问题.</source>
        <translation>  A: Many downloads run at once, so the progress cannot always keep in step.</translation>
    </message>
    <message>
        <source>更新说明:</source>
        <translation>Release notes:</translation>
    </message>
    <message>
        <source>版本:1.2.2010.10.24</source>
        <translation>Version:1.2.2010.10.24</translation>
    </message>
    <message>
        <source>1.加入了多线程下载引擎</source>
        <translation>1.Added a multi-threaded download engine</translation>
    </message>
    <message>
        <source>2.加入进度条显示</source>
        <translation>2.Added a progress bar</translation>
    </message>
    <message>
        <source>3.加入了图片下载文件夹预览按钮</source>
        <translation>3.Added a button that opens the download folder</translation>
    </message>
    <message>
        <source>4.加入了图片链接强制下载，解决个别服务器图片没有扩展名无法下载的问题</source>
        <translation>4.Added forced download, for servers whose picture links have no extension</translation>
    </message>
    <message>
        <source>5.已处理图片列表加入了统计图片链接数</source>
        <translation>5.The processed list counts its picture links</translation>
    </message>
    <message>
        <source>6.采用了更加丰富的图片链接获取引擎</source>
        <translation>6.A richer engine that finds picture links</translation>
    </message>
    <message>
        <source>7.优化了批量下载图片时程序界面假死的问题</source>
        <translation>7.The window no longer freezes during batch downloads</translation>
    </message>
    <message>
        <source>8.加入了丰富的过滤规则</source>
        <translation>8.Added many filter rules</translation>
    </message>
    <message>
        <source>版本:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>你提意见,我改进</source>
        <translation>Suggestions welcome</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>在线版</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>软件更新</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>图片获取</source>
        <translation>Get pictures</translation>
    </message>
    <message>
        <source>下载列表</source>
        <translation>Download list</translation>
    </message>
    <message>
        <source>图片黑名单</source>
        <translation>Blacklist</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Work mode</translation>
    </message>
    <message>
        <source>网页链接</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>手动获取  鼠标右键复制图片链接，软件自动从剪切板嗅探图片地址</source>
        <translation>Manual  copy a picture link (right click) and it is taken from the clipboard</translation>
    </message>
    <message>
        <source>多页</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>多页获取: 自动翻页, 进入链接页</source>
        <translation>Album: follow next pages, enter linked pages</translation>
    </message>
    <message>
        <source>深度获取</source>
        <translation>Deep</translation>
    </message>
    <message>
        <source>浏览器渲染</source>
        <translation>Render</translation>
    </message>
    <message>
        <source>先在浏览器中打开网页(脚本、滚动加载), 再获取图片地址: %1</source>
        <translation>Open the page in a browser first (scripts, loading on scroll), then take the picture addresses: %1</translation>
    </message>
    <message>
        <source>未找到浏览器: 请安装软件包 %1 (或用 GALVORA_BROWSER 指定)</source>
        <translation>No browser found: install the package %1 (or name one in GALVORA_BROWSER)</translation>
    </message>
    <message>
        <source>自动翻页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>顺着网页上的&quot;下一页&quot;继续读取, 每个网页链接最多读到右边的页数</source>
        <translation>Follow the &quot;next page&quot; link of each page, up to the number of pages on the right</translation>
    </message>
    <message>
        <source>最多 </source>
        <translation>max </translation>
    </message>
    <message>
        <source> 页</source>
        <translation> pages</translation>
    </message>
    <message>
        <source>进入链接页</source>
        <translation>Linked pages</translation>
    </message>
    <message>
        <source>网页链接可写成模式: [1-30] [001-120] [a-z] {a,b}</source>
        <translation>Page addresses can be patterns: [1-30] [001-120] [a-z] {a,b}</translation>
    </message>
    <message>
        <source>[预处理]图片列表</source>
        <translation>[Pre-processed] Pictures</translation>
    </message>
    <message>
        <source>图片筛选</source>
        <translation>Picture filter</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>其他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>如:gif或.gif</source>
        <translation>e.g. gif or .gif</translation>
    </message>
    <message>
        <source>预览筛选</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>[已处理]图片列表</source>
        <translation>[Processed] Pictures</translation>
    </message>
    <message>
        <source>导入下载列表 -&gt;</source>
        <translation>Import -&gt;</translation>
    </message>
    <message>
        <source>查看下载列表 -&gt;</source>
        <translation>Downloads -&gt;</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>强制下载(图片链接无扩展名的情况下使用)</source>
        <translation>Force download (for picture links without an extension)</translation>
    </message>
    <message>
        <source>图片保存路径</source>
        <translation>Save pictures in</translation>
    </message>
    <message>
        <source>新建文件夹:</source>
        <translation>New folder:</translation>
    </message>
    <message>
        <source>文件夹名称</source>
        <translation>Folder name</translation>
    </message>
    <message>
        <source>查看</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>下载进度</source>
        <translation>Download progress</translation>
    </message>
    <message>
        <source>需要下载:          KB 已经下载:          KB</source>
        <translation>To fetch:          KB Received:          KB</translation>
    </message>
    <message>
        <source>图片地址黑名单</source>
        <translation>Blacklisted picture addresses</translation>
    </message>
    <message>
        <source>清空列表</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>-&gt;单个加入黑名单(下次自动屏蔽)</source>
        <translation>-&gt; Blacklist this one (blocked from now on)</translation>
    </message>
    <message>
        <source>-&gt;批量加入黑名单(下次自动屏蔽)</source>
        <translation>-&gt; Blacklist the selected (blocked from now on)</translation>
    </message>
    <message>
        <source>删除列表选中图片地址</source>
        <translation>Remove the selected addresses</translation>
    </message>
    <message>
        <source>打开该链接</source>
        <translation>Open this link</translation>
    </message>
    <message>
        <source>清理预处理列表</source>
        <translation>Clear the pre-processed list</translation>
    </message>
    <message>
        <source>-&gt;批量加入[已处理]图片列表</source>
        <translation>-&gt; Add the selected to [Processed]</translation>
    </message>
    <message>
        <source>请选中批量模式.</source>
        <translation>Please choose batch mode.</translation>
    </message>
    <message>
        <source>请填写网络链接.</source>
        <translation>Please enter a page address.</translation>
    </message>
    <message>
        <source>||||&gt;&gt;&gt;&gt;&gt; 读取中,请稍候...(可能会存在短暂假死)</source>
        <translation>||||&gt;&gt;&gt;&gt;&gt; Reading, please wait... (the window may not respond for a moment)</translation>
    </message>
    <message>
        <source>读取完成. 连接总数: %1</source>
        <translation>Read. Links in all: %1</translation>
    </message>
    <message>
        <source>读取失败: %1. 连接总数: %2</source>
        <translation>Reading failed: %1. Links in all: %2</translation>
    </message>
    <message>
        <source>地址模式有误: %1</source>
        <translation>Wrong address pattern: %1</translation>
    </message>
    <message>
        <source>读取第 %1/%2 页</source>
        <translation>Reading page %1/%2</translation>
    </message>
    <message>
        <source>读完当前页后停止... (再按 Esc 立即停止)</source>
        <translation>Stopping after the pages being read... (Esc again stops at once)</translation>
    </message>
    <message>
        <source>读取了 %1 页, 失败 %2 页. 连接总数: %3</source>
        <translation>Read %1 pages, %2 failed. Links in all: %3</translation>
    </message>
    <message>
        <source>[已处理]图片列表 共%1张图片</source>
        <translation>[Processed] Pictures: %1 in all</translation>
    </message>
    <message>
        <source>请填写其他图片扩展名,如:gif</source>
        <translation>Please enter another picture extension, e.g. gif</translation>
    </message>
    <message>
        <source>该黑名单已存在</source>
        <translation>Already in the blacklist</translation>
    </message>
    <message>
        <source>已处理图片列表不能为空.</source>
        <translation>The processed list must not be empty.</translation>
    </message>
    <message>
        <source>文件夹名不能为空.</source>
        <translation>The folder name must not be empty.</translation>
    </message>
    <message>
        <source>请稍候正在批量下载图片...</source>
        <translation>Downloading the pictures, please wait...</translation>
    </message>
    <message>
        <source>下载结束: 成功 %1, 失败 %2</source>
        <translation>Downloads ended: %1 done, %2 failed</translation>
    </message>
    <message>
        <source>正在下载数据请稍候...%1</source>
        <translation>Downloading, please wait...%1</translation>
    </message>
    <message>
        <source>下载任务完成</source>
        <translation>Downloads done</translation>
    </message>
    <message>
        <source>该目录还不存在</source>
        <translation>That folder does not exist yet</translation>
    </message>
    <message>
        <source>批量获取</source>
        <comment>mode</comment>
        <translation>Batch</translation>
    </message>
    <message>
        <source>批量获取</source>
        <comment>start</comment>
        <translation>Fetch</translation>
    </message>
    <message>
        <source>也读取网页链接到的同一目录下的网页(如缩略图指向的大图页), 只进一层, 最多 200 页</source>
        <translation>Also read the pages it links to in the same folder (such as the large picture behind a thumbnail), one level deep, at most 200 pages</translation>
    </message>
    <message>
        <source>从浏览器收到 %1 个图片地址</source>
        <translation>Received %1 picture addresses from the browser</translation>
    </message>
</context>
</TS>
